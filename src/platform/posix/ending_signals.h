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
inline constexpr std::size_t kEndingDataMax = 512;

// Registers `action` with a copy of `size` bytes at `data` (at most kEndingDataMax) and
// installs the handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT (a signal the caller
// ignores stays ignored). There is room for any number of actions. Returns the
// registration's number, or -1 for bad arguments or no memory.
int AddEndingAction(EndingAction action, const void* data, std::size_t size);
// The action no longer runs. Once this returns, no ending is still using its data, so the
// owner may close the descriptor the data names; when the process is already ending
// through the action, this waits for that end.
void RemoveEndingAction(int number);
// Runs every action now, as the handler would, for an end of the process that does not
// come by a signal (the station's end at once). Afterwards no action is removed.
void RunEndingActions();

}  // namespace platform::posix
