// A line trace for people debugging a bench: a comm device that passes every call on
// to the device it wraps and writes one line for each byte run that crosses the line
// (either way) and each line change (DTR, RTS, break, settings, modem-status reads),
// with a millisecond tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/comm_device.h"

namespace serial {

struct TraceOutput {
  std::function<void(const std::string& line)> write;  // one call per line, LF included
  std::function<std::uint32_t()> tick;                 // milliseconds
};

// One line: the tick, the port's name, the event.
void TraceLine(const TraceOutput& output, const std::string& portName, const std::string& event);

// The trace of `inner`, opened as `portName` on `where` (a device path or a URL). The
// open itself is the first line, the close the last.
std::unique_ptr<CommDevice> TraceCommDevice(std::unique_ptr<CommDevice> inner,
                                            const std::string& portName, const std::string& where,
                                            TraceOutput output);

}  // namespace serial
