// The download run in-process: a scripted line of fake modules, a scripted toolkit and
// the status lines written to a real file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "download/download.h"
#include "run/program.h"
#include "support/process.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

// The fields the download reads; the checksum plays no part once an image is accepted.
struct ImageFields {
  // Indexes Program::ModelNames: the rename test below expects the product text of a model 3 image
  // in ModelNames[3].
  std::uint8_t model = 3;
  std::string company = "Acme";
  std::string product = "Quorvatrine C";
  std::vector<int> packetCounts;
};

// Builds an image with one slot per entry of packetCounts, the entry being that slot's packet
// count. Both counts are stored in single bytes, so keep them at 255 or below. An empty vector
// gives an image with no slots.
image::ObjectImage MakeImage(const ImageFields& f) {
  image::ObjectImage img;
  img.bytes[image::kDeviceTypeOffset] = f.model;
  img.SetText(image::kCompanyOffset, image::kNameCapacity, f.company);
  img.SetText(image::kProductOffset, image::kNameCapacity, f.product);
  img.bytes[image::kSlotCountOffset] = static_cast<std::uint8_t>(f.packetCounts.size());
  for (std::size_t s = 0; s < f.packetCounts.size(); ++s) {
    const std::size_t record = image::kSlotsOffset + image::kSlotRecordSize * s;
    img.bytes[record] = static_cast<std::uint8_t>(f.packetCounts[s]);
    // Packets follow the record's count byte, hence the + 1. The fill varies with slot, packet and
    // byte, so misplaced data shows up: slot 1, packet 2, byte 5 holds 64 + 6 + 5 = 75.
    for (int k = 0; k < f.packetCounts[s]; ++k)
      for (std::size_t b = 0; b < image::kPacketSize; ++b)
        img.bytes[record + 1 + image::kPacketSize * static_cast<std::size_t>(k) + b] =
            static_cast<std::uint8_t>(s * 64 + static_cast<std::size_t>(k) * 3 + b);
  }
  return img;
}

class DownloadRunTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("out");
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd_, 0);
    program_.WriteHandle = fd_;
  }
  // GoogleTest calls this even after the ASSERT in SetUp has failed; close(-1) then merely returns
  // an error.
  void TearDown() override { ::close(fd_); }
  std::string Output() const { return ReadAll(path_); }
  void Load(const ImageFields& f) { program_.ObjectImage = MakeImage(f); }

  TempDir dir_;
  std::string path_;
  int fd_ = -1;
  ScriptedGui gui_;
  ScriptedDriver driver_;
  // Must stay below gui_ and driver_: members are built in declaration order, and Program is
  // constructed from both.
  Program program_{gui_, driver_};
};

// packetCounts stays empty, so the slot count is 0. The cursor must still return to default on
// this early end, and COM1 must never be opened. The product text is model 2's standard name, so
// CustomProduct stays false.
TEST_F(DownloadRunTest, ImageWithoutSlotsEndsWithItsOwnLineAndNoScan) {
  ImageFields spec;
  spec.model = 2;
  spec.product = "Quorvatrine B";
  Load(spec);
  RunDownload(program_);
  EXPECT_EQ(Visible(Output()),
            Visible(Evt("045-Nothing to download: the image holds no program slots.")));
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"cursor:hourglass", "cursor:default"}));
  EXPECT_FALSE(program_.CustomProduct);
  EXPECT_EQ(driver_.OpenCount("COM1"), 0);
}

// Neither image has slots, so the renaming has to happen even when there is nothing to download.
// Both runs share one Program: the second replaces the name in ModelNames[3] but leaves
// CustomProduct set.
TEST_F(DownloadRunTest, ProductTextRenamesTheModelForTheRestOfTheProcess) {
  ImageFields spec;
  spec.model = 3;
  spec.product = "Widget";
  Load(spec);
  RunDownload(program_);
  EXPECT_TRUE(program_.CustomProduct);
  EXPECT_EQ(program_.ModelNames[3], "Widget");

  // A later image with the standard name does not clear the mark.
  spec.product = "Quorvatrine C";
  Load(spec);
  RunDownload(program_);
  EXPECT_TRUE(program_.CustomProduct);
  EXPECT_EQ(program_.ModelNames[3], "Quorvatrine C");
}

}  // namespace
