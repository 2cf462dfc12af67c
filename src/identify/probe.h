// The identification exchange and the loopback test on one open pool entry.
#pragma once

#include <cstdint>
#include <string>

struct Program;

bool ProbeModel(Program& program, std::int32_t poolIndex, std::uint8_t model,
                std::string& deviceName, std::string& version, std::string& echo,
                std::uint8_t& foundModel);
std::string LoopbackTest(Program& program, std::int32_t poolIndex);
