// The identification exchange and the loopback test on one open pool entry.
#pragma once

#include <cstdint>
#include <string>

struct Program;

// Resets the module on PortPool[poolIndex] and asks whether it is of `model` (2 to 6);
// true when it answered as one. The outputs always hold the last exchange's account:
// the device name and version of a recognised module, "Yes"/"No" for the echo, and
// the model found (0 for none). A model outside 2 to 6 has no exchange: false at once,
// the line untouched.
bool ProbeModel(Program& program, std::int32_t poolIndex, std::uint8_t model,
                std::string& deviceName, std::string& version, std::string& echo,
                std::uint8_t& foundModel);

// "Yes" when the port's DSR follows its RTS (off with RTS low, on 2 ms after RTS went
// high), else "No". RTS ends low.
std::string LoopbackTest(Program& program, std::int32_t poolIndex);
