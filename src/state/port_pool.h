// The shared port state: the pool of four port objects and how a thread borrows one.
#pragma once

#include <cstdint>
#include <string>

struct Program;

inline constexpr std::uint32_t ScanSlotMask[5] = {0, 1, 2, 4, 8};

std::int32_t AcquirePort(Program& program, const std::string& name, std::uint32_t& errorCode);
