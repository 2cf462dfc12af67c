// The parallel port scan.
#pragma once

#include <cstdint>

struct Program;

void ScanPorts(Program& program, std::uint8_t targetModel);
