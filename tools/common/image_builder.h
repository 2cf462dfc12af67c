// Making images: for people who distribute them (qvimage) and for test fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/object_image.h"

namespace qv {

using Packet = std::array<std::uint8_t, image::kPacketSize>;

struct ImagePlan {
  std::uint8_t formatVersion = image::kAcceptedFormatVersion;
  std::uint8_t model = 3;
  std::string company = "Acme";
  std::string product = "Widget";
  std::string firmware = "Widget firmware 1.0";
  double compileDate = 45000.5;  // OLE Automation date
  std::string intro1, intro2, intro3;
  std::vector<std::vector<Packet>> slots;  // SlotCount = slots.size()
};

// An image for `model` under its standard name, with generated packets: the given
// number in each slot.
ImagePlan ModelPlan(std::uint8_t model, const std::vector<int>& packetCounts);

// Deterministic packet data for slot `slot`: distinct per slot and packet.
std::vector<Packet> GeneratedPackets(int slot, int count);

// Builds the record and seals it with its checksum. Throws std::invalid_argument
// for a plan that would not give a well-formed image (texts over capacity, more than
// 8 slots or 128 packets, a model over 6).
image::ObjectImage BuildImage(const ImagePlan& plan);

// Recomputes the stored checksum (after a test changed bytes on purpose).
void Seal(image::ObjectImage& image);

}  // namespace qv
