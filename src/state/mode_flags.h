// The switch table and the mode flags a set of switches gives: what the parser fills
// in and what every part reads to know how the tool runs.
#pragma once

#include <array>
#include <cstdint>

// Mode flags (ModeFlags bits).
inline constexpr std::uint16_t mfCom = 0x02;
inline constexpr std::uint16_t mfNoInfo = 0x04;
inline constexpr std::uint16_t mfNoPrompts = 0x08;
inline constexpr std::uint16_t mfUpdates = 0x10;
inline constexpr std::uint16_t mfGetInfo = 0x20;
inline constexpr std::uint16_t mfPipe = 0x40;
inline constexpr std::uint16_t mfFile = 0x80;

// Low byte: the switch's bit in SwitchBits; high byte: the bits that must not be set
// already when the switch is met. Indexes are the keywords' (see SwitchKeywords).
inline constexpr std::array<std::uint16_t, 10> kSwitchTable = {
    0x0000, 0x3101, 0x3E02, 0x3604, 0x3A08, 0x3F10, 0x3F20, 0x4040, 0x0000, 0x0000};
inline constexpr int kIndexFile = 7;
inline constexpr std::uint8_t kFileBit = 0x40;

// The ModeFlagTable entry of a SwitchBits value (0x00-0x7F).
std::uint16_t ModeFlagTable(std::uint8_t switchBits);
