// Small inputs for tests of the progress window and its toolkits: a port list and an
// image that holds only what the window reads (the model and each slot's packet count).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/object_image.h"

namespace testing_support {

// COM1 .. COMn.
inline std::vector<std::string> Ports(int n) {
  std::vector<std::string> ports;
  for (int i = 1; i <= n; ++i) ports.push_back("COM" + std::to_string(i));
  return ports;
}

// An image with the given model and packet counts per slot.
inline image::ObjectImage Image(std::uint8_t model, const std::vector<int>& packets) {
  image::ObjectImage img;
  img.bytes[image::kDeviceTypeOffset] = model;
  img.bytes[image::kSlotCountOffset] = static_cast<std::uint8_t>(packets.size());
  for (std::size_t s = 0; s < packets.size(); ++s)
    img.bytes[image::kSlotsOffset + image::kSlotRecordSize * s] =
        static_cast<std::uint8_t>(packets[s]);
  return img;
}

}  // namespace testing_support
