/*
 * Holds the tables indexed by model number and the lookups that check that number before they
 * index.
 */
#include "identify/model_table.h"

#include <initializer_list>

namespace identify {
namespace {

ByteSet Set(std::initializer_list<int> values) {
  ByteSet set;
  for (int v : values) set.set(static_cast<std::size_t>(v));
  return set;
}

}  // namespace

const std::array<std::uint8_t, kModelCount> ProbeByteTable{0, 0, 0, 0x65, 0x58, 0x50, 0x49};

// Each set starts at its model's probe byte, and the probe takes the distance from it as the minor
// version: for model 5, 0x53 - 0x50 = 3, so v1.3. Change the two tables together.
const std::array<ByteSet, kModelCount> ResponseSet{
    ByteSet{},
    ByteSet{},
    ByteSet{},
    Set({0x65, 0x66, 0x67}),
    Set({0x58, 0x59, 0x5A}),
    Set({0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56}),
    Set({0x49, 0x4A, 0x4B, 0x4C}),
};

const std::array<ByteSet, kModelCount> DownloadCompat{
    Set({0}), Set({0}), Set({10}), Set({10, 11}), Set({10, 11}), Set({12, 13}), Set({10}),
};

std::uint8_t ProbeByte(std::uint8_t model) {
  return model < kModelCount ? ProbeByteTable[model] : 0;
}

bool InResponseSet(std::uint8_t model, std::uint8_t answer) {
  return model < kModelCount && ResponseSet[model].test(answer);
}

bool InDownloadCompat(std::uint8_t model, std::uint32_t version) {
  // Version 266 tests bit 10. The modulo also keeps test() from throwing, which it does for
  // positions above 255.
  return model < kModelCount && DownloadCompat[model].test(version % 256);
}

std::string& ModelName(ModelNameList& names, std::uint8_t model) {
  return names[model < kModelCount ? model : 0];
}

const std::string& ModelName(const ModelNameList& names, std::uint8_t model) {
  return names[model < kModelCount ? model : 0];
}

}  // namespace identify
