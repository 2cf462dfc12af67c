// The OS services the production station needs beyond the tool's: the machine's name,
// the serial ports the system knows, Ctrl+C, whether standard output is a terminal
// that can be drawn on, its standard streams and its log. Declared without any OS header.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Puts the null device on each of standard input, output and error that is closed, so
// that no file or port the station opens later takes its number (POSIX gives the lowest
// free descriptor: a port opened on 1 would receive the result lines). Call it first,
// before anything is opened. Returns whether standard output was closed (Windows: the
// process has no output handle).
bool OccupyStandardStreams();

// Opens `path` for appending, created when missing, without ever waiting: a FIFO that no
// program reads is refused at once instead of holding the start. False with the
// system's reason, one sentence ending in ".".
bool OpenAppendFile(const std::string& path, Handle& handle, std::string& reason);
// Writes `count` bytes at the end of the file, whole or not at all: when the system
// takes only part of them (a disk that fills, a file size limit), a regular file is cut
// back to its former length. False with the system's reason when they did not go in.
bool AppendWhole(Handle handle, const void* data, std::size_t count, std::string& reason);
// False with the reason when the system reports an error on closing.
bool CloseAppendFile(Handle handle, std::string& reason);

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
// TERM=dumb), or a Windows console (drawn through its own calls: console_screen.h), its
// width in columns and its height in lines.
bool OutputIsDrawableTerminal();
int OutputColumns();
int OutputRows();

}  // namespace platform
