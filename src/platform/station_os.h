// The OS services the production station needs beyond the tool's: the machine's name,
// the serial ports the system knows, Ctrl+C, and whether standard output is a terminal
// that can be drawn on. Declared without any OS header.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The machine's network name (gethostname, GetComputerName); empty when it has none.
std::string HostName();

// Every serial port the system knows by a COM name, ordered by number: the entries of
// the ports folder the tool reads (POSIX), the COM devices the system lists (Windows).
std::vector<std::string> SystemPortNames();

// Runs `onInterrupt` on a thread of its own for each Ctrl+C (and, on POSIX, SIGTERM),
// instead of the default end of the process. Call it before any other thread starts,
// so that every thread leaves the signals to the watcher.
void WatchInterrupts(std::function<void()> onInterrupt);

// Whether standard output is a terminal that takes cursor moves and erasing (no
// TERM=dumb; on Windows a console that accepts virtual-terminal sequences, which are
// switched on here), its width in columns and its height in lines.
bool OutputIsDrawableTerminal();
int OutputColumns();
int OutputRows();

}  // namespace platform
