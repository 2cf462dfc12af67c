// A line trace for people debugging a bench: a comm device that passes every call on
// to the device it wraps and writes one line for each byte run that crosses the line
// (either way) and each line change (DTR, RTS, break, settings, modem-status reads),
// with a millisecond tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/comm_device.h"

namespace comm {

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

// What a driver does with a port to trace once it tried to open it: the traced device,
// or for a failed open (null) one line with the error code, and null.
std::unique_ptr<CommDevice> TraceOpened(std::unique_ptr<CommDevice> device,
                                        const std::string& portName, const std::string& where,
                                        std::uint32_t error, TraceOutput output);

// Whether a DOWNLOADER_TRACE setting names the port: port names separated by commas or
// blanks, compared without regard to case, or "*" for every port. Null or empty names
// none.
bool TraceNamed(const char* setting, const std::string& portName);

}  // namespace comm
