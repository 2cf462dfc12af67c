// The OS services the production station needs beyond the tool's: the machine's name,
// the serial ports the system knows, Ctrl+C, and whether standard output is a terminal
// that can be drawn on. Declared without any OS header.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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
// switched on here), and its width in columns.
bool OutputIsDrawableTerminal();
int OutputColumns();

// A thread with a stack of its own size. A station serves up to a thousand ports, a
// thread each: at the system's default stack (8 MiB on Linux, 2 MiB that a 32-bit
// Windows build reserves) they would take a 32-bit process's whole address space.
class SizedThread {
 public:
  SizedThread();
  ~SizedThread();  // joins a thread still running
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;

  // Runs `body` on a new thread whose stack is `stackBytes` (rounded up as the system
  // needs); false, with nothing started, when the system gives no thread.
  bool Start(std::function<void()> body, std::size_t stackBytes);
  bool Joinable() const;
  void Join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
