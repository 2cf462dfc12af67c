// The object-code image: one record of 19392 bytes whose memory layout is the file
// layout. Fields are read in place at their offsets; numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace image {

inline constexpr std::size_t kImageSize = 19392;
inline constexpr std::size_t kSignatureOffset = 0;
inline constexpr std::size_t kSignatureCapacity = 23;
inline constexpr std::size_t kFormatVersionOffset = 24;
inline constexpr std::size_t kDeviceTypeOffset = 25;
inline constexpr std::size_t kCompanyOffset = 26;
inline constexpr std::size_t kProductOffset = 77;
inline constexpr std::size_t kFirmwareOffset = 128;
inline constexpr std::size_t kNameCapacity = 50;
inline constexpr std::size_t kFillerOffset = 179;
inline constexpr std::size_t kCompileDateOffset = 180;
inline constexpr std::size_t kIntroMessage1Offset = 188;
inline constexpr std::size_t kIntroMessage2Offset = 439;
inline constexpr std::size_t kIntroMessage3Offset = 690;
inline constexpr std::size_t kIntroCapacity = 250;
inline constexpr std::size_t kSlotCountOffset = 941;
inline constexpr std::size_t kSlotsOffset = 942;
inline constexpr std::size_t kSlotRecords = 8;
inline constexpr std::size_t kSlotRecordSize = 2306;
inline constexpr std::size_t kPacketsPerSlot = 128;
inline constexpr std::size_t kPacketSize = 18;
inline constexpr std::size_t kChecksumOffset = 19390;
inline constexpr std::uint8_t kAcceptedFormatVersion = 0x11;
inline constexpr std::uint8_t kHighestModel = 6;
inline constexpr char kSignatureText[] = "Quorvatrine Object Code";

struct ObjectImage {
  std::array<std::uint8_t, kImageSize> bytes{};

  // A length-prefixed text as an ordinary string; the length byte is clamped to the
  // capacity so that no reader ever leaves the field.
  std::string Text(std::size_t offset, std::size_t capacity) const;
  void SetText(std::size_t offset, std::size_t capacity, const std::string& text);

  std::uint8_t FormatVersion() const { return bytes[kFormatVersionOffset]; }
  std::uint8_t DeviceType() const { return bytes[kDeviceTypeOffset]; }
  std::string Signature() const { return Text(kSignatureOffset, kSignatureCapacity); }
  std::string Company() const { return Text(kCompanyOffset, kNameCapacity); }
  std::string Product() const { return Text(kProductOffset, kNameCapacity); }
  std::string Firmware() const { return Text(kFirmwareOffset, kNameCapacity); }
  double CompileDate() const;
  std::string IntroMessage() const;  // the three pieces joined with nothing between
  std::uint8_t SlotCount() const { return bytes[kSlotCountOffset]; }
  std::uint8_t PacketCount(std::size_t slot) const {
    return bytes[kSlotsOffset + kSlotRecordSize * slot];
  }
  const std::uint8_t* Packet(std::size_t slot, std::size_t k) const {
    return &bytes[kSlotsOffset + kSlotRecordSize * slot + 1 + kPacketSize * k];
  }
  std::uint16_t Checksum() const {
    return static_cast<std::uint16_t>(bytes[kChecksumOffset] | (bytes[kChecksumOffset + 1] << 8));
  }
  void SetChecksum(std::uint16_t value) {
    bytes[kChecksumOffset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[kChecksumOffset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
};

}  // namespace image
