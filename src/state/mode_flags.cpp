#include "state/mode_flags.h"

namespace {

// A set of switch bits is permitted when no switch in it conflicts with another one.
// Permitted sets map to their bits moved one place up; the file name alone maps to 0.
constexpr std::array<std::uint16_t, 128> BuildModeFlagTable() {
  std::array<std::uint16_t, 128> table{};
  for (unsigned bits = 0; bits < 128; ++bits) {
    bool permitted = true;
    for (int index = 1; index <= kIndexFile; ++index) {
      const unsigned bit = kSwitchTable[index] & 0xFF;
      const unsigned conflicts = kSwitchTable[index] >> 8;
      if ((bits & bit) != 0 && (bits & conflicts & ~bit) != 0) permitted = false;
    }
    table[bits] = permitted && bits != kFileBit ? static_cast<std::uint16_t>(bits * 2) : 0;
  }
  return table;
}
constexpr std::array<std::uint16_t, 128> kModeFlagTable = BuildModeFlagTable();

}  // namespace

std::uint16_t ModeFlagTable(std::uint8_t switchBits) { return kModeFlagTable[switchBits & 0x7F]; }
