// The POSIX serial devices behind the comm interface: a tty (on-board port, USB
// adapter, pty) or a network serial port speaking RFC 2217, chosen by port name.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/comm_device.h"

namespace platform::posix {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll; rounded up, since a wait must never end
// before its time.
int PollMillisLeft(Clock::time_point deadline);

// When one read must end: now, `ms` plus `extraMs` (for a read with a limit) from now, or
// Clock::time_point::max() without a limit.
Clock::time_point ReadUntil(const comm::Deadline& deadline, std::uint64_t extraMs = 0);
// When one write must end, by the COMMTIMEOUTS last set: the total (multiplier times
// count plus constant) from now, or Clock::time_point::max() for a total of 0.
Clock::time_point WriteDeadline(const comm::CommTimeouts& timeouts, std::uint32_t count);
// The poll wait for a deadline: -1 (no limit) for Clock::time_point::max(), else the
// milliseconds left.
int PollWait(Clock::time_point deadline);

// Sleeps until `until`, a line's byte time: the thread's timer slack (50 us by default on
// Linux, which every wake adds) is made small first, once per thread, so that a sleep
// for an answer ends when the answer is due.
void SleepForLine(Clock::time_point until);

// After BreakOffPorts (the station's end at once) every port call fails at once and no
// port opens; a poll that waits on a port also watches BreakOffFd, which is readable
// from then on.
bool PortsBrokenOff();
int BreakOffFd();

// Where a port name leads.
struct PortTarget {
  // Unreadable: an entry exists but cannot be read, or the folder cannot be read now
  // (no descriptor left): `error` says why.
  enum class Kind { None, Tty, Network, Unreadable } kind = Kind::None;
  std::string path;  // Tty: the device
  std::string host;  // Network: the server
  std::string port;
  bool trace = false;  // the entry asks for a line trace on standard error
  // The errno of what could not be read: with None, the folder (it is no readable folder).
  int error = 0;
};

// The folder whose entries name the ports: `downloaderPorts` (DOWNLOADER_PORTS) whenever
// it is set, folder or not; else the user's ports folder when it exists; else none.
std::optional<std::string> PortsFolder(const char* downloaderPorts, const char* xdgConfigHome,
                                       const char* home);

// $XDG_CONFIG_HOME/downloader/ports, or ~/.config/downloader/ports when that variable is
// unset (or not an absolute path); empty without a home folder. Whether it exists is
// not looked at.
std::string UserPortsFolder(const char* xdgConfigHome, const char* home);

// With `portsDir` (the folder PortsFolder chose, or null) a name COMn (COM1 to COM999),
// compared without regard to case, is that folder's entry: a link to a tty, or a file
// whose first line is a tty path or rfc2217://HOST:PORT. A `portsDir` that is not a
// readable folder holds no port. Without one (null) COMn is /dev/ttyS(n-1). A file entry
// asks for a trace with a second line "trace", or a URL with "?trace". The folder is read
// once and then only looked at (its change times) until it changes.
PortTarget ResolvePort(const std::string& name, const char* portsDir);
// How often ResolvePort has read a ports folder (each read a scan of every entry).
std::uint64_t PortsFolderReads();

// Exclusive open of a tty in raw mode; `error` 2 (no such device), 5 (in use) or any
// other errno value as an application code (ErrnoCode).
std::unique_ptr<comm::CommDevice> OpenTty(const std::string& path, std::uint32_t& error);

// Looks the name up, connects and negotiates within a few seconds; `error` 2 for a name
// that names no host, else the system's reason as an application code (refused,
// timed out, reset, or EPROTONOSUPPORT for a server that refuses COM-PORT-OPTION). The
// link's round trip, measured while negotiating, and the server's forwarding delay,
// measured on the answers to data, are added to every read timeout of the connection.
std::unique_ptr<comm::CommDevice> OpenRfc2217(const std::string& host, const std::string& port,
                                              std::uint32_t& error);
// The round trip a network port measured, in milliseconds; -1 for any other device.
int NetworkRoundTripMs(const comm::CommDevice& device);

}  // namespace platform::posix
