// Placeholder: the image checks are built by their own change.
#include "image/image_check.h"

namespace image {
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t) { return crc; }
std::uint16_t BodyCrc(const ObjectImage&) { return 0; }
bool ChecksumTest(const ObjectImage&) { return false; }
std::uint16_t FullImageCrc(const ObjectImage&) { return 0; }
bool SignatureTest(const ObjectImage&) { return false; }
bool WellFormed(const ObjectImage&) { return false; }
}  // namespace image
