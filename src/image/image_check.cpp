/*
 * Decides whether an object image can be accepted, by its signature, format version, checksum and
 * the bounds of its counts and lengths. FirstImageFault runs these checks in a fixed order and
 * reports the first that fails.
 */
#include "image/image_check.h"

namespace image {

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t data) {
  // Table-free CRC-16/XMODEM step: the four-bit fold of the high byte gives the
  // three shifted copies of the polynomial 0x1021 at once.
  unsigned t = ((crc >> 8) ^ data) & 0xFFu;
  t ^= t >> 4;
  // With crc 0 and data 0x01, t is 1 and the result is 0x1000 ^ 0x20 ^ 0x01 = 0x1021. The cast
  // drops the bits shifted above 16.
  return static_cast<std::uint16_t>((static_cast<unsigned>(crc) << 8) ^ (t << 12) ^ (t << 5) ^ t);
}

std::uint16_t BodyCrc(const ObjectImage& image) {
  std::uint16_t r = 0;
  for (std::size_t i = 0; i < kChecksumOffset; ++i) r = Crc16Update(r, image.bytes[i]);
  return r;
}

bool ChecksumTest(const ObjectImage& image) { return BodyCrc(image) == image.Checksum(); }

// Continues the body CRC over the two stored checksum bytes; the result is 0 when they hold that
// CRC high byte first.
std::uint16_t FullImageCrc(const ObjectImage& image) {
  std::uint16_t r = BodyCrc(image);
  r = Crc16Update(r, image.bytes[kChecksumOffset]);
  return Crc16Update(r, image.bytes[kChecksumOffset + 1]);
}

bool SignatureTest(const ObjectImage& image) {
  // The text is preceded by its length, which must equal the full capacity.
  if (image.bytes[kSignatureOffset] != kSignatureCapacity) return false;
  for (std::size_t i = 0; i < kSignatureCapacity; ++i) {
    if (image.bytes[kSignatureOffset + 1 + i] != static_cast<std::uint8_t>(kSignatureText[i])) {
      return false;
    }
  }
  return true;
}

bool WellFormed(const ObjectImage& image) {
  struct Field {
    std::size_t offset, capacity;
  };
  static constexpr Field kTexts[] = {
      {kSignatureOffset, kSignatureCapacity}, {kCompanyOffset, kNameCapacity},
      {kProductOffset, kNameCapacity},        {kFirmwareOffset, kNameCapacity},
      {kIntroMessage1Offset, kIntroCapacity}, {kIntroMessage2Offset, kIntroCapacity},
      {kIntroMessage3Offset, kIntroCapacity},
  };
  for (const Field& f : kTexts) {
    if (image.bytes[f.offset] > f.capacity) return false;
  }
  if (image.DeviceType() > kHighestModel) return false;
  // Checked before the loop, which relies on it to keep the slot index below kSlotRecords.
  if (image.SlotCount() > kSlotRecords) return false;
  for (std::size_t s = 0; s < image.SlotCount(); ++s) {
    if (image.PacketCount(s) > kPacketsPerSlot) return false;
  }
  return true;
}

std::string FormatVersionText(unsigned version) {
  // The low four bits are the minor number: 0x16 gives "1.6", 0x1A gives "1.10".
  return std::to_string(version >> 4) + "." + std::to_string(version & 0x0F);
}

ImageFault FirstImageFault(const ObjectImage& image, bool complete) {
  if (!SignatureTest(image)) return ImageFault::kNotObjectCode;
  if (image.FormatVersion() != kAcceptedFormatVersion) return ImageFault::kFormatVersion;
  // An incomplete image counts as a checksum fault without its CRC being computed.
  if (!complete || !ChecksumTest(image)) return ImageFault::kChecksum;
  if (!WellFormed(image)) return ImageFault::kNotObjectCode;
  return ImageFault::kNone;
}

}  // namespace image
