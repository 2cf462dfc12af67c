// What must be put back when a signal ends the process (Ctrl+C, a kill, a hang-up of the
// controlling terminal): the person's terminal, and the settings of every serial port
// the tool holds. One handler runs every action registered, then lets the signal end the
// process as it would have.
#pragma once

#include <cstddef>

namespace platform::posix {

// An action gets back a copy of the bytes it was registered with; it may make only
// async-signal-safe calls.
using EndingAction = void (*)(const void* data);
inline constexpr std::size_t kEndingDataMax = 128;

// Registers `action` with a copy of `size` bytes at `data` (at most kEndingDataMax) and
// installs the handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT (a signal the caller
// ignores stays ignored). Returns the registration's number, or -1 when all are taken.
int AddEndingAction(EndingAction action, const void* data, std::size_t size);
// The action no longer runs.
void RemoveEndingAction(int number);

}  // namespace platform::posix
