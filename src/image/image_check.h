// The image's CRC-16 and its acceptance tests.
#pragma once

#include <cstdint>
#include <string>

#include "image/object_image.h"

namespace image {

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t data);
// CRC-16/XMODEM of bytes 0..19389.
std::uint16_t BodyCrc(const ObjectImage& image);
bool ChecksumTest(const ObjectImage& image);
// The CRC of all 19392 bytes as stored; what replaces Checksum after acceptance.
std::uint16_t FullImageCrc(const ObjectImage& image);
bool SignatureTest(const ObjectImage& image);
// Length bytes within capacity, SlotCount <= 8, PacketCount <= 128 in sent slots,
// DeviceType <= 6.
bool WellFormed(const ObjectImage& image);

// The first acceptance test a loaded image fails.
enum class ImageFault { kNone, kNotObjectCode, kFormatVersion, kChecksum };

// Acceptance of a loaded image: signature, format version, checksum, then the
// well-formedness rules, so that no reader ever leaves the record or the model table.
// A record cut off before its end (`complete` false, the missing bytes zero) is tested
// for signature and version like any other, then fails at the checksum whatever its
// CRC, so that a file of another kind is told apart from a damaged image.
ImageFault FirstImageFault(const ObjectImage& image, bool complete = true);
// A format version byte as the texts show it: major "." minor (0x10 is "1.0").
std::string FormatVersionText(unsigned version);

}  // namespace image
