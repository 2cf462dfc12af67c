// The OS services the production station needs beyond the tool's: the machine's name,
// the serial ports the system knows and the devices they lead to, the open-file limit,
// Ctrl+C, whether standard output is a terminal that can be drawn on, its standard
// streams and its log. Declared without any OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// What a port name leads to, so that two names of one device can be told apart: `id` is
// the same for every name of one device (POSIX: the tty's device number after every
// link, or the server's address; Windows: the name itself), empty for a name that leads
// to nothing; `shown` names the device for people (the tty's path, the address).
struct PortDevice {
  std::string id;
  std::string shown;
  // Where the name leads as its entry says, a station's record of where the module was:
  // a /dev/serial/by-path link stays that link (the fixture's socket); an address.
  std::string path;
};
PortDevice DeviceOfPort(const std::string& portName);

// Raises the number of files this process may hold open to the most it may ask for
// (POSIX: the soft limit to the hard one) and gives that number; 0 where no such limit
// counts (Windows).
std::uint64_t RaiseOpenFileLimit();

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

// The operator's commands on standard input, on a thread of its own: where it is the
// terminal the station draws on, each key as typed, without echo (so the table is not
// broken up), to `onKey`; elsewhere (a pipe, a file) each line, to `onLine`. The
// terminal is put back by RestoreOperatorInput and by any ending signal.
void WatchOperatorInput(std::function<void(char)> onKey,
                        std::function<void(const std::string&)> onLine);
void RestoreOperatorInput();

// Gives back every port the process still holds (as an ending by signal does) and ends
// the process with `status` at once, for a worker that does not end when broken off.
[[noreturn]] void EndAtOnce(int status);

// Whether standard output is a terminal that takes cursor moves and erasing (no
// TERM=dumb), or a Windows console (drawn through its own calls: console_screen.h), its
// width in columns and its height in lines.
bool OutputIsDrawableTerminal();
int OutputColumns();
int OutputRows();

// A symbol of a module (a shared object, a DLL) that lies beside the executable, or
// in `installedFolder` (relative to the executable's folder) once installed; the module
// stays loaded for the life of the process; no module named: the executable's own
// exported symbol (Windows). Null with the system's reason.
void* ModuleSymbol(const std::string& module, const std::string& installedFolder,
                   const std::string& symbol, std::string& reason);

// The folder where the person's settings of the station's window are kept
// ($XDG_CONFIG_HOME/downloader or ~/.config/downloader; %APPDATA%\Downloader), created
// when missing; empty when there is none.
std::string SettingsFolder();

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
  // needs); false, with nothing started and the system's reason in `reason`, when the
  // system gives no thread.
  bool Start(std::function<void()> body, std::size_t stackBytes, std::string& reason);
  bool Joinable() const;
  void Join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
