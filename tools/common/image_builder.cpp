/*
 * Turns a plan of model, texts and slot packets into a finished object image, and makes repeatable
 * plans and packets to feed it. ModelPlan fills the slots through GeneratedPackets; BuildImage
 * then checks the plan, writes its fields at fixed offsets and seals the result. A value over its
 * limit throws std::invalid_argument, so a half-built image is not returned.
 */
#include "image_builder.h"

#include <cstring>
#include <stdexcept>

#include "image/image_check.h"

namespace qv {

std::vector<Packet> GeneratedPackets(int slot, int count) {
  std::vector<Packet> packets;
  // A negative count cast to size_t would ask for a huge reservation; here it gives an empty
  // result, as the loop does not run either.
  packets.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int k = 0; k < count; ++k) {
    Packet p{};
    // The first byte is never 0, so a generated packet is never mistaken for the end
    // byte of a slot by a reader that looks at its first byte alone; the first two
    // bytes name slot and packet, the rest is a fixed pseudo-random fill.
    p[0] = static_cast<std::uint8_t>(slot + 1);
    p[1] = static_cast<std::uint8_t>(k);
    // The slot sits above the low 16 bits, so slot 1 packet 0 and slot 0 packet 1 start from
    // different seeds.
    std::uint32_t x =
        0x9E3779B9u ^ (static_cast<std::uint32_t>(slot) << 16) ^ static_cast<std::uint32_t>(k);
    for (std::size_t j = 2; j < p.size(); ++j) {
      x = x * 1103515245u + 12345u;
      // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few steps.
      p[j] = static_cast<std::uint8_t>(x >> 16);
    }
    packets.push_back(p);
  }
  return packets;
}

namespace {

void PutText(image::ObjectImage& img, std::size_t offset, std::size_t capacity,
             const std::string& text, const char* what) {
  if (text.size() > capacity) {
    throw std::invalid_argument(std::string(what) + " is " + std::to_string(text.size()) +
                                " characters long; at most " + std::to_string(capacity) + " fit");
  }
  img.SetText(offset, capacity, text);
}

}  // namespace

image::ObjectImage BuildImage(const ImagePlan& plan) {
  using namespace image;
  if (plan.model > kHighestModel) {
    throw std::invalid_argument("model " + std::to_string(plan.model) + " is not 0 to " +
                                std::to_string(kHighestModel));
  }
  if (plan.slots.size() > kSlotRecords) {
    throw std::invalid_argument(std::to_string(plan.slots.size()) + " slots; at most " +
                                std::to_string(kSlotRecords) + " fit");
  }
  // A longer slot would run into the record after it, so sizes are checked before anything is
  // written.
  for (std::size_t s = 0; s < plan.slots.size(); ++s) {
    if (plan.slots[s].size() > kPacketsPerSlot) {
      throw std::invalid_argument("slot " + std::to_string(s) + " has " +
                                  std::to_string(plan.slots[s].size()) + " packets; at most " +
                                  std::to_string(kPacketsPerSlot) + " fit");
    }
  }

  ObjectImage img;
  img.SetText(kSignatureOffset, kSignatureCapacity, kSignatureText);
  img.bytes[kFormatVersionOffset] = plan.formatVersion;
  img.bytes[kDeviceTypeOffset] = plan.model;
  PutText(img, kCompanyOffset, kNameCapacity, plan.company, "company");
  PutText(img, kProductOffset, kNameCapacity, plan.product, "product");
  PutText(img, kFirmwareOffset, kNameCapacity, plan.firmware, "firmware");
  std::memcpy(&img.bytes[kCompileDateOffset], &plan.compileDate, sizeof plan.compileDate);
  PutText(img, kIntroMessage1Offset, kIntroCapacity, plan.intro1, "intro1");
  PutText(img, kIntroMessage2Offset, kIntroCapacity, plan.intro2, "intro2");
  PutText(img, kIntroMessage3Offset, kIntroCapacity, plan.intro3, "intro3");
  img.bytes[kSlotCountOffset] = static_cast<std::uint8_t>(plan.slots.size());
  for (std::size_t s = 0; s < plan.slots.size(); ++s) {
    // A record is a count byte, then its packets back to back: packet 2 starts at base + 1 + 2 *
    // kPacketSize.
    const std::size_t base = kSlotsOffset + kSlotRecordSize * s;
    img.bytes[base] = static_cast<std::uint8_t>(plan.slots[s].size());
    for (std::size_t k = 0; k < plan.slots[s].size(); ++k) {
      std::memcpy(&img.bytes[base + 1 + kPacketSize * k], plan.slots[s][k].data(), kPacketSize);
    }
  }
  // Must stay the last write, since the checksum is computed from the bytes already in the image.
  Seal(img);
  return img;
}

void Seal(image::ObjectImage& img) { img.SetChecksum(image::BodyCrc(img)); }

ImagePlan ModelPlan(std::uint8_t model, const std::vector<int>& packetCounts) {
  static const char* const kNames[] = {"Unknown",       "Quorvatrine A", "Quorvatrine B",
                                       "Quorvatrine C", "Quorvatrine D", "Quorvatrine E",
                                       "Quorvatrine F"};
  ImagePlan plan;
  plan.model = model;
  // kNames ends at index 6, so kHighestModel may not exceed that without a new name. A higher
  // model gets an empty product here and is refused by BuildImage.
  plan.product = model <= image::kHighestModel ? kNames[model] : "";
  // Counts of {3, 0, 2} give three slots, the middle one empty but still holding its place.
  for (std::size_t s = 0; s < packetCounts.size(); ++s)
    plan.slots.push_back(GeneratedPackets(static_cast<int>(s), packetCounts[s]));
  return plan;
}

}  // namespace qv
