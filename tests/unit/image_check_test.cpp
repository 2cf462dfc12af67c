/*
 * Checks the checksum arithmetic, the acceptance of an object image and the builder that makes
 * images for tests. A bit-by-bit CRC serves as the reference for the one under test. Acceptance
 * cases start from a sealed sample, change bytes at fixed offsets, seal it again where a later
 * test must be reached, and compare the text of the first fault. The builder is then checked field
 * by field, because the acceptance cases rely on its layout and seal.
 */
#include "image/image_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "image_builder.h"
#include "report/status_catalogue.h"

using image::ObjectImage;

namespace {

// The CRC-16/XMODEM step as its definition: one bit at a time, polynomial 0x1021.
std::uint16_t BitwiseCrcStep(std::uint16_t crc, std::uint8_t data) {
  // The data enters at the high byte because the bits are taken from the most significant end.
  crc ^= static_cast<std::uint16_t>(data << 8);
  for (int i = 0; i < 8; ++i) {
    // The cast drops the bit shifted out. With crc 0 and data 0x01 the value starts at 0x0100,
    // reaches 0x8000 after seven shifts, and the eighth gives 0x11021, cut to 0x1021.
    crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Only slots 0 and 1 are in use, with 4 and 3 packets, so slot 2 can stand for one that is not
// sent. The other fields keep the plan's defaults.
ObjectImage Sample() {
  qv::ImagePlan plan;
  plan.slots = {qv::GeneratedPackets(0, 4), qv::GeneratedPackets(1, 3)};
  return qv::BuildImage(plan);
}

}  // namespace

// 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits with a starting value
// of 0.
TEST(Crc16, KnownCheckValue) {
  std::uint16_t crc = 0;
  for (char c : std::string("123456789"))
    crc = image::Crc16Update(crc, static_cast<std::uint8_t>(c));
  EXPECT_EQ(crc, 0x31C3);
}

TEST(Crc16, TableFreeStepEqualsBitwiseDefinition) {
  // Every data byte against a spread of running values (every 7th, all high bytes hit).
  for (unsigned crc = 0; crc < 0x10000; crc += 7) {
    // The counter is wider than a byte, since an 8-bit one would wrap from 255 to 0 and never end
    // the loop.
    for (unsigned data = 0; data < 256; ++data) {
      const auto c = static_cast<std::uint16_t>(crc);
      const auto d = static_cast<std::uint8_t>(data);
      ASSERT_EQ(image::Crc16Update(c, d), BitwiseCrcStep(c, d)) << crc << " " << data;
    }
  }
}

TEST(Crc16, FullImageCrcCoversTheStoredWordLowByteFirst) {
  const ObjectImage img = Sample();
  ASSERT_TRUE(image::ChecksumTest(img));
  std::uint16_t r = 0;
  for (std::uint8_t b : img.bytes) r = BitwiseCrcStep(r, b);
  EXPECT_EQ(image::FullImageCrc(img), r);
  // The full CRC runs on over the stored word as well, so it is a different number from the
  // checksum held in the image.
  EXPECT_NE(image::FullImageCrc(img), img.Checksum());
}

// Each case changes a sealed sample image and names the first failing test's text.
struct AcceptanceCase {
  const char* name;
  std::function<void(ObjectImage&)> change;
  // True recomputes the checksum after the change, so that a fault tested after the checksum can
  // show. False leaves the old one, which proves the order of the tests or the checksum's
  // coverage.
  bool reseal;
  std::string expected;  // "" accepted
};

// The text of the acceptance's verdict, "" for an image it takes.
std::string FaultText(const ObjectImage& img, const std::string& fileName, bool complete = true) {
  const auto fault = report::AcceptanceFault(img, fileName, complete);
  // The optional is empty for an accepted image, so it is read only when it holds a status.
  return fault ? report::StatusText(*fault) : "";
}

class Acceptance : public ::testing::TestWithParam<AcceptanceCase> {};

TEST_P(Acceptance, FirstFailingTestIsReported) {
  const AcceptanceCase& c = GetParam();
  // Each case gets its own fresh sample, so no change carries over to the next one.
  ObjectImage img = Sample();
  c.change(img);
  if (c.reseal) qv::Seal(img);
  EXPECT_EQ(FaultText(img, "C:\\dir\\prog.obj"), c.expected);
}

// Bad signatures and out-of-range lengths, counts or device types share this text, so it does not
// tell which test refused the image.
const std::string k014 = "014-Not proper object code file format.";
const std::string k012 = "012-Checksum Error.  Data is corrupt in file \"C:\\dir\\prog.obj\".";
// The version byte is shown as two decimal halves: 0x12 gives "1.2" and 0xAB gives "10.11".
std::string Text013(const std::string& v) {
  return "013-Can not process object code.  File format is version " + v +
         ".  Expected version 1.1.";
}

// Slot n starts at 942 + 2306 * n with its packet count, then 128 packets of 18 bytes and one last
// byte at offset 2305. For slot 7 that last byte is 19389, just before the checksum word at 19390.
// A count of 129 is refused in slot 1, which the sample sends, while 255 in slot 2 is ignored
// because the slot count is 2.
INSTANTIATE_TEST_SUITE_P(
    Images, Acceptance,
    ::testing::Values(
        AcceptanceCase{"Sample", [](ObjectImage&) {}, false, ""},
        AcceptanceCase{"AllZero", [](ObjectImage& i) { i.bytes.fill(0); }, false, k014},
        AcceptanceCase{"SignatureLength24",
                       [](ObjectImage& i) {
                         // The signature has 23 characters in bytes 1 to 23, so a length of 24
                         // takes in the version byte at 24.
                         i.bytes[0] = 24;
                         i.bytes[24] = 'X';  // one more character; the version byte goes
                       },
                       true, k014},
        AcceptanceCase{"SignatureCase", [](ObjectImage& i) { i.bytes[1] = 'q'; }, true, k014},
        AcceptanceCase{"SignatureBeforeVersion",
                       [](ObjectImage& i) {
                         // Signature and version are both wrong here; getting 014 and not 013
                         // shows that the signature is tested first.
                         i.bytes[5] = 'V';
                         i.bytes[24] = 0x12;
                       },
                       true, k014},
        AcceptanceCase{"Version10", [](ObjectImage& i) { i.bytes[24] = 0x10; }, true,
                       Text013("1.0")},
        AcceptanceCase{"Version12", [](ObjectImage& i) { i.bytes[24] = 0x12; }, true,
                       Text013("1.2")},
        AcceptanceCase{"VersionAB", [](ObjectImage& i) { i.bytes[24] = 0xAB; }, true,
                       Text013("10.11")},
        AcceptanceCase{"VersionBeforeChecksum", [](ObjectImage& i) { i.bytes[24] = 0x01; }, false,
                       Text013("0.1")},
        AcceptanceCase{"FillerByte", [](ObjectImage& i) { i.bytes[179] ^= 1; }, false, k012},
        AcceptanceCase{"ReservedSlotByte",
                       [](ObjectImage& i) { i.bytes[942 + 2305 + 2306 * 7] = 9; }, false, k012},
        AcceptanceCase{"UnusedTextByte", [](ObjectImage& i) { i.bytes[26 + 50] = 'z'; }, false,
                       k012},
        AcceptanceCase{"StoredChecksum", [](ObjectImage& i) { i.bytes[19391] ^= 0x80; }, false,
                       k012},
        AcceptanceCase{"CompanyLength51", [](ObjectImage& i) { i.bytes[26] = 51; }, true, k014},
        AcceptanceCase{"IntroLength251", [](ObjectImage& i) { i.bytes[690] = 251; }, true, k014},
        AcceptanceCase{"TextsAtCapacity",
                       [](ObjectImage& i) {
                         // The limits are inclusive: 50 and 250 pass, while the neighbouring cases
                         // with 51 and 251 fail.
                         i.bytes[77] = 50;
                         i.bytes[188] = 250;
                       },
                       true, ""},
        AcceptanceCase{"SlotCount9", [](ObjectImage& i) { i.bytes[941] = 9; }, true, k014},
        AcceptanceCase{"SlotCount8", [](ObjectImage& i) { i.bytes[941] = 8; }, true, ""},
        AcceptanceCase{"PacketCount129InSentSlot",
                       [](ObjectImage& i) { i.bytes[942 + 2306] = 129; }, true, k014},
        AcceptanceCase{"PacketCount129InUnsentSlot",
                       [](ObjectImage& i) { i.bytes[942 + 2306 * 2] = 255; }, true, ""},
        AcceptanceCase{"PacketCount128", [](ObjectImage& i) { i.bytes[942] = 128; }, true, ""},
        AcceptanceCase{"DeviceType7", [](ObjectImage& i) { i.bytes[25] = 7; }, true, k014},
        AcceptanceCase{"DeviceType0", [](ObjectImage& i) { i.bytes[25] = 0; }, true, ""}),
    [](const ::testing::TestParamInfo<AcceptanceCase>& info) { return info.param.name; });

// A record that ended early (the rest zero) is tested for its signature and version,
// and then refused at the checksum even where its CRC happens to match.
TEST(Acceptance, CutOffRecordFailsAtTheChecksumAtTheLatest) {
  // This image is sealed and otherwise acceptable, so the false flag alone brings the checksum
  // error.
  ObjectImage sealed = Sample();
  EXPECT_EQ(FaultText(sealed, "f", false), "012-Checksum Error.  Data is corrupt in file \"f\".");
  ObjectImage zero;
  EXPECT_EQ(FaultText(zero, "f", false), k014);
  ObjectImage v12 = Sample();
  // The image is not sealed again, yet the version is reported, since that test comes before the
  // checksum.
  v12.bytes[24] = 0x12;
  EXPECT_EQ(FaultText(v12, "f", false), Text013("1.2"));
}

// A CRC started at 0 stays 0 over zero bytes and so equals the stored zero word. The signature
// test is what keeps a blank image out.
TEST(ChecksumTest, AllZeroImagePassesButHasNoSignature) {
  ObjectImage img;
  EXPECT_TRUE(image::ChecksumTest(img));
  EXPECT_FALSE(image::SignatureTest(img));
}

TEST(ImageBuilder, LaysOutEveryField) {
  qv::ImagePlan plan;
  plan.model = 5;
  plan.company = "Co";
  plan.product = "Prod";
  plan.firmware = "FW";
  // A quarter is exact in binary, so the value read back can be compared with plain equality.
  plan.compileDate = 36526.25;
  plan.intro1 = "a";
  plan.intro2 = "b";
  plan.intro3 = "c";
  // The empty slot in the middle shows that slots have a fixed size: slot 2 keeps its place
  // although slot 1 holds nothing.
  plan.slots = {qv::GeneratedPackets(0, 2), {}, qv::GeneratedPackets(2, 128)};
  const ObjectImage img = qv::BuildImage(plan);
  EXPECT_EQ(img.Signature(), "Quorvatrine Object Code");
  EXPECT_EQ(img.FormatVersion(), 0x11);
  EXPECT_EQ(img.DeviceType(), 5);
  EXPECT_EQ(img.Company(), "Co");
  EXPECT_EQ(img.Product(), "Prod");
  EXPECT_EQ(img.Firmware(), "FW");
  EXPECT_EQ(img.CompileDate(), 36526.25);
  EXPECT_EQ(img.IntroMessage(), "abc");
  EXPECT_EQ(img.SlotCount(), 3);
  EXPECT_EQ(img.PacketCount(0), 2);
  EXPECT_EQ(img.PacketCount(1), 0);
  EXPECT_EQ(img.PacketCount(2), 128);
  EXPECT_EQ(std::memcmp(img.Packet(2, 127), plan.slots[2][127].data(), 18), 0);
  // Reads the packet's first byte by raw offset, independently of Packet(): 942 + 4612 + 1 + 2286
  // = 7841. A layout error shared by the builder and the accessor would show here.
  EXPECT_EQ(img.bytes[942 + 2306 * 2 + 1 + 18 * 127], plan.slots[2][127][0]);
  EXPECT_FALSE(report::AcceptanceFault(img, "x").has_value());
}

// The transfer ends a slot with a zero byte, so a packet that began with zero could be taken for
// the end.
TEST(ImageBuilder, GeneratedPacketsAreDistinctAndNeverStartWithZero) {
  const auto a = qv::GeneratedPackets(0, 128);
  const auto b = qv::GeneratedPackets(1, 128);
  // A second call must give the same packets, since tests generate them again to compare with what
  // was stored.
  EXPECT_EQ(qv::GeneratedPackets(0, 128), a);
  for (int k = 0; k < 128; ++k) {
    EXPECT_NE(a[k][0], 0);
    // Compares the same position in two slots, and below each packet with its predecessor, so a
    // mixed-up slot or a repeated packet is noticed.
    EXPECT_NE(a[k], b[k]);
    if (k > 0) {
      EXPECT_NE(a[k], a[k - 1]);
    }
  }
}

// Each fault is one step past a limit: model 6, 50 and 250 characters, 8 slots, 128 packets.
TEST(ImageBuilder, RefusesWhatWouldNotBeWellFormed) {
  const std::vector<std::function<void(qv::ImagePlan&)>> faults = {
      [](qv::ImagePlan& s) { s.model = 7; },
      [](qv::ImagePlan& s) { s.company = std::string(51, 'c'); },
      [](qv::ImagePlan& s) { s.intro3 = std::string(251, 'i'); },
      [](qv::ImagePlan& s) { s.slots.assign(9, {}); },
      [](qv::ImagePlan& s) { s.slots = {qv::GeneratedPackets(0, 129)}; },
  };
  for (const auto& fault : faults) {
    qv::ImagePlan plan;
    // The fault is applied outside EXPECT_THROW, so only an exception from BuildImage satisfies
    // the check; generating 129 packets must itself succeed.
    fault(plan);
    EXPECT_THROW(qv::BuildImage(plan), std::invalid_argument);
  }
}
