/*
 * Reads and writes the image's length-prefixed texts and its compile date directly in the byte
 * array.
 */
#include "image/object_image.h"

#include <algorithm>
#include <cstring>

namespace image {

std::string ObjectImage::Text(std::size_t offset, std::size_t capacity) const {
  const std::size_t n = std::min<std::size_t>(bytes[offset], capacity);
  return std::string(reinterpret_cast<const char*>(&bytes[offset + 1]), n);
}

void ObjectImage::SetText(std::size_t offset, std::size_t capacity, const std::string& text) {
  const std::size_t n = std::min(text.size(), capacity);
  // Text beyond the capacity is cut. Bytes after the new text keep their old values, and the
  // capacity must not exceed 255 to fit the length byte.
  bytes[offset] = static_cast<std::uint8_t>(n);
  std::memcpy(&bytes[offset + 1], text.data(), n);
}

double ObjectImage::CompileDate() const {
  double value;
  // Copied rather than cast, since the byte array promises no alignment for a double.
  std::memcpy(&value, &bytes[kCompileDateOffset], sizeof value);
  return value;
}

std::string ObjectImage::IntroMessage() const {
  return Text(kIntroMessage1Offset, kIntroCapacity) + Text(kIntroMessage2Offset, kIntroCapacity) +
         Text(kIntroMessage3Offset, kIntroCapacity);
}

}  // namespace image
