// Arbitrary records through acceptance and, when accepted, through everything that
// reads the image's fields: the get-info line, the information window's texts and
// the slot and packet walk of a download.
//
// Input: one mode byte, then the record's bytes (missing bytes are zero). With bit 0
// of the mode byte the record is sealed first, so that the fuzzer reaches past the
// checksum test to the well-formedness rules and the formatting. With bit 1 the
// input is compact, so that mutations land on the fields that steer the readers: the
// bytes up to the first slot record, then the eight packet counts, then the packets
// from slot 0 on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gui/info_window.h"
#include "image/image_check.h"
#include "image/info_text.h"
#include "image/object_image.h"
#include "report/status_catalogue.h"

namespace {

const platform::CalendarNameSet kNames = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"}};

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;

  // On the heap, so that a read past the record is caught at its first byte.
  auto img = std::make_unique<image::ObjectImage>();
  if (mode & 2) {
    const std::size_t head = size < image::kSlotsOffset ? size : image::kSlotsOffset;
    std::memcpy(img->bytes.data(), data, head);
    std::size_t at = head;
    for (std::size_t s = 0; s < image::kSlotRecords && at < size; ++s, ++at) {
      img->bytes[image::kSlotsOffset + image::kSlotRecordSize * s] = data[at];
    }
    for (std::size_t i = image::kSlotsOffset + 1; at < size && i < image::kChecksumOffset; ++i) {
      if ((i - image::kSlotsOffset) % image::kSlotRecordSize != 0) img->bytes[i] = data[at++];
    }
  } else {
    std::memcpy(img->bytes.data(), data, size < image::kImageSize ? size : image::kImageSize);
  }
  if (mode & 1) img->SetChecksum(image::BodyCrc(*img));

  // Any eight bytes format without fault, accepted or not.
  const std::string date = image::FormatCompileDate(img->CompileDate(), kNames);
  Require(date.empty() || (date.size() > 3 && (date.compare(date.size() - 3, 3, " am") == 0 ||
                                               date.compare(date.size() - 3, 3, " pm") == 0)));

  if (const auto refusal = report::AcceptanceFault(*img, "fuzz.obj")) {
    const std::string fault = report::StatusText(*refusal);
    Require(fault.compare(0, 4, "014-") == 0 || fault.compare(0, 4, "013-") == 0 ||
            fault.compare(0, 4, "012-") == 0);
    return 0;
  }
  Require(image::WellFormed(*img) && image::SignatureTest(*img) && image::ChecksumTest(*img));
  img->SetChecksum(image::FullImageCrc(*img));

  const std::string line = report::StatusText(report::GetInfoLine(*img, kNames));
  Require(line.compare(0, 12, "051-COMPANY=") == 0);
  Require(line.find("COMPILEDATE=" + date + " INTROMESSAGE=") != std::string::npos);
  const InfoWindowContent content = MakeInfoWindowContent(*img);
  Require(content.checksum == std::to_string(img->Checksum()));

  // What a download reads: the model's table entry and every packet that is sent.
  static const char* const kModels[image::kHighestModel + 1] = {"Unknown", "A", "B", "C",
                                                                "D",       "E", "F"};
  Require(kModels[img->DeviceType()] != nullptr);
  unsigned sum = 0;
  for (std::size_t s = 0; s < img->SlotCount(); ++s) {
    for (std::size_t k = 0; k < img->PacketCount(s); ++k) {
      const std::uint8_t* packet = img->Packet(s, k);
      sum += packet[0] + packet[image::kPacketSize - 1];
    }
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
