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

// What a request to end asks of the station.
enum class EndRequest {
  kStop,    // Ctrl+C, and on POSIX SIGTERM and SIGHUP (a session gone): the first lets
            // the downloads under way finish, the next ends at once
  kAtOnce,  // SIGQUIT (Ctrl+\\): at once
};

// Runs `onRequest` on a thread of its own for each request to end, instead of the
// default end of the process. Call it before any other thread starts, so that every
// thread leaves the signals to the watcher. A reader of standard output that goes
// away (the session's pipe) no longer ends the process: the writes fail instead.
void WatchInterrupts(std::function<void(EndRequest)> onRequest);

// Gives back every port the process still holds (as an ending by signal does) and ends
// the process with `status` at once, for a worker that does not end when broken off.
[[noreturn]] void EndAtOnce(int status);

// Whether standard output is a terminal that takes cursor moves and erasing (no
// TERM=dumb; on Windows a console that accepts virtual-terminal sequences, which are
// switched on here), and its width in columns.
bool OutputIsDrawableTerminal();
int OutputColumns();

}  // namespace platform
