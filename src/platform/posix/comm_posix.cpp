// Port names to devices, and the POSIX driver that opens them.
#include "platform/posix/comm_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comm/comm_trace.h"
#include "comm/port_name.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"

namespace platform::posix {
namespace {

using namespace comm;

// A shortage of descriptors or memory: the folder or entry is there, this process
// cannot read it now.
bool IsShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The entry names of the ports folder, read once and kept while the folder is unchanged:
// a station opens hundreds of ports at once, and a scan of every entry for each open
// would cost ports times entries, and a descriptor each. A listing holds while the
// folder's change times are those it was read under. A file system stamps changes in
// coarse ticks, so while the modification time is younger than kStampMargin at the
// read, a later change could carry the same stamp: a name the listing lacks is then
// looked up afresh.
class FolderListing {
 public:
  // The folder's entry named like `name`: an exact match first, else one that differs
  // only in case; empty when there is none. `error` is 0, or the errno of a folder that
  // could not be read.
  std::string Find(const std::string& folder, const std::string& name, int& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    error = 0;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
      error = errno;
      valid_ = false;
      return {};
    }
    if (!S_ISDIR(info.st_mode)) {
      error = ENOTDIR;
      valid_ = false;
      return {};
    }
    if (valid_ && folder == folder_ && Unchanged(info)) {
      std::string found = Lookup(name);
      if (!found.empty() || !Recent()) return found;
    }
    if (!Read(folder, info, error)) return {};
    return Lookup(name);
  }

  std::uint64_t Reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }

 private:
  static constexpr time_t kStampMargin = 2;  // seconds; FAT stamps in 2-second steps

  bool Unchanged(const struct stat& info) const {
    return info.st_dev == info_.st_dev && info.st_ino == info_.st_ino &&
           SameTime(info.st_mtim, info_.st_mtim) && SameTime(info.st_ctim, info_.st_ctim);
  }

  // Every change of the names (an entry made, removed or renamed) stamps the folder's
  // modification time.
  bool Recent() const { return info_.st_mtim.tv_sec + kStampMargin >= readAt_.tv_sec; }

  // Read under the times stat gave before it, so a change during the read shows as a
  // change at the next look.
  bool Read(const std::string& folder, const struct stat& info, int& error) {
    valid_ = false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
      error = errno;
      return false;
    }
    ++reads_;
    clock_gettime(CLOCK_REALTIME, &readAt_);
    exact_.clear();
    byLower_.clear();
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (!entry) {
        error = errno;
        break;
      }
      const std::string entryName = entry->d_name;
      exact_.insert(entryName);
      byLower_.emplace(Lower(entryName), entryName);
    }
    closedir(dir);
    if (error != 0) return false;
    folder_ = folder;
    info_ = info;
    valid_ = true;
    return true;
  }

  std::string Lookup(const std::string& name) const {
    if (exact_.count(name)) return name;
    const auto it = byLower_.find(Lower(name));
    return it == byLower_.end() ? std::string() : it->second;
  }

  std::mutex mutex_;
  bool valid_ = false;
  std::string folder_;
  struct stat info_ {};
  timespec readAt_{};
  std::uint64_t reads_ = 0;
  std::unordered_set<std::string> exact_;
  std::unordered_map<std::string, std::string> byLower_;  // the first of each case-folded name
};

FolderListing& PortsFolderListing() {
  static FolderListing listing;
  return listing;
}

// Splits "host:port" into a network target. The kind is set last, so an address without a host or
// a port returns the target as it was constructed.
PortTarget NetworkTarget(const std::string& address) {
  PortTarget target;
  std::string host;
  std::string port;
  // Brackets enclose an IPv6 address, whose own colons would otherwise blur where the port starts:
  // "[::1]:2217" gives host "::1" and port "2217".
  if (!address.empty() && address[0] == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
      return target;
    }
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return target;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  // Drops a trailing path, so "2217/" becomes "2217".
  const std::size_t slash = port.find('/');
  if (slash != std::string::npos) port.resize(slash);
  if (host.empty() || port.empty()) return target;
  target.kind = PortTarget::Kind::Network;
  target.host = host;
  target.port = port;
  return target;
}

// The first line of an entry file, read no further than kEntryLineMax bytes: an entry
// names a device or a server, and a line that does not end within that, or holds a NUL,
// names nothing (`line` empty). The second line, within the same bound, is the entry's
// option (`trace`). False when the file cannot be read, with the errno in `error`.
constexpr std::size_t kEntryLineMax = 4096;

bool ReadEntryLines(const std::string& path, std::string& line, std::string& option, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char buffer[kEntryLineMax];
  std::size_t have = 0;
  bool ok = true;
  while (have < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + have, sizeof buffer - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = errno;
    }
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (std::count(buffer, buffer + have, '\n') >= 2) break;
  }
  ::close(fd);
  const char* end = std::find(buffer, buffer + have, '\n');
  line.clear();
  option.clear();
  if (end == buffer + sizeof buffer) return ok;
  if (std::find(static_cast<const char*>(buffer), end, '\0') != end) return ok;
  line.assign(buffer, static_cast<std::size_t>(end - buffer));
  const char* const stop = buffer + have;
  if (end != stop) option.assign(end + 1, std::find(end + 1, stop, '\n'));
  return ok;
}

PortTarget FromEntry(const std::string& folder, const std::string& entry) {
  const std::string path = folder + "/" + entry;
  struct stat info {};
  PortTarget target;
  target.kind = PortTarget::Kind::Tty;
  target.path = path;
  // A link (even a dangling one, which then opens as "no such port") or a device
  // node is the device itself; a regular file names it.
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return target;
  std::string line;
  std::string option;
  int error = 0;
  if (!ReadEntryLines(path, line, option, error)) {
    // It exists: a port that cannot be opened, not one that does not exist.
    target.kind = PortTarget::Kind::Unreadable;
    target.error = error != 0 ? error : EACCES;
    return target;
  }
  line = Trim(line);
  static const std::string kScheme = "rfc2217://";
  if (Lower(line.substr(0, kScheme.size())) == kScheme) {
    std::string address = line.substr(kScheme.size());
    const std::size_t query = address.find('?');
    if (query != std::string::npos) {
      if (address.substr(query + 1) == "trace") option = "trace";
      address.resize(query);
    }
    target = NetworkTarget(address);
  } else if (line.empty()) {
    return {};
  } else {
    target.path = line[0] == '/' ? line : folder + "/" + line;
  }
  target.trace = target.kind != PortTarget::Kind::None && Trim(option) == "trace";
  return target;
}

// Said once per process: a set DOWNLOADER_PORTS is the only place ports are looked up,
// so a wrong one would otherwise leave every port "invalid" without a word why.
void ExplainPortsFolder(const char* portsDir) {
  static std::once_flag once;
  std::call_once(once, [portsDir] {
    std::fprintf(stderr,
                 "DOWNLOADER_PORTS='%s' is not a readable folder: every COM port is invalid.\n",
                 portsDir);
  });
}

// True when the process's group list holds `gid`.
bool InGroup(gid_t gid) {
  // Tested apart because POSIX leaves open whether getgroups includes the effective group.
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.end(), gid) != groups.begin() + got;
}

// Said once per process: a device refused because the user lacks its group would
// otherwise show only as "Permission denied" in the port grid. Only where the group
// could open it, so the advice helps.
void ExplainDeviceGroup(const std::string& portName, const std::string& path) {
  struct stat info {};
  // stat follows links, so the mode and group tested are the device's own.
  if (::stat(path.c_str(), &info) != 0 ||
      (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || InGroup(info.st_gid))
    return;
  // Reached only past the checks above, so a refusal that the advice does not fit leaves the one
  // message for a later port.
  static std::once_flag once;
  std::call_once(once, [&] {
    // The number stands in for the name when the group database has no entry or the lookup fails.
    std::string group = std::to_string(info.st_gid);
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
      group = found->gr_name;
    // The device itself, not the link in a ports folder that leads to it.
    char* real = ::realpath(path.c_str(), nullptr);
    // realpath returns null on failure, and the path as given is then shown. Its result is
    // allocated with malloc, hence the free once it is copied.
    const std::string device = real ? real : path;
    std::free(real);
    std::fprintf(stderr,
                 "%s is %s, which only the group %s may open: add this user to it "
                 "(sudo usermod -aG %s $USER), then log in again.\n",
                 portName.c_str(), device.c_str(), group.c_str(), group.c_str());
  });
}

class SystemDriver : public CommDriver {
 public:
  std::unique_ptr<CommDevice> Open(const std::string& portName, std::uint32_t& error) override {
    const char* variable = std::getenv("DOWNLOADER_PORTS");
    const std::optional<std::string> folder =
        PortsFolder(variable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const PortTarget target = ResolvePort(portName, folder ? folder->c_str() : nullptr);
    if (variable && target.kind == PortTarget::Kind::None && target.error != 0)
      ExplainPortsFolder(variable);
    std::unique_ptr<CommDevice> device;
    std::string where;
    switch (target.kind) {
      case PortTarget::Kind::Tty:
        where = target.path;
        device = OpenTty(target.path, error);
        if (!device && error == ErrnoCode(EACCES)) ExplainDeviceGroup(portName, target.path);
        break;
      case PortTarget::Kind::Network:
        where =
            "rfc2217://" +
            (target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host) +
            ":" + target.port;
        device = OpenRfc2217(target.host, target.port, error);
        break;
      case PortTarget::Kind::Unreadable:
        where = target.path;
        error = ErrnoCode(target.error);
        break;
      case PortTarget::Kind::None:
        error = kErrorFileNotFound;
        break;
    }
    // Asked for by the entry, or by DOWNLOADER_TRACE as on every platform.
    if (!target.trace && !TraceNamed(std::getenv("DOWNLOADER_TRACE"), portName)) return device;
    const TraceOutput toStandardError{[](const std::string& line) {
                                        platform::WriteFile(platform::StdError(), line.data(),
                                                            line.size());
                                      },
                                      [] { return platform::TickCount(); }};
    return TraceOpened(std::move(device), portName, where.empty() ? portName : where, error,
                       toStandardError);
  }
};

}  // namespace

// Milliseconds for poll until the deadline, 0 once it has passed. Rounding up turns 0.2 ms into 1;
// rounding down would give 0 and make a waiting loop spin. The cap keeps the value within int, so
// a poll that times out does not prove that the deadline has come.
int PollMillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 1000000 ? 1000000 : static_cast<int>(left.count());
}

Clock::time_point ReadUntil(const Deadline& deadline, std::uint64_t extraMs) {
  switch (deadline.kind) {
    case Deadline::Kind::kNow:
      return Clock::now();
    case Deadline::Kind::kWithin:
      return Clock::now() + std::chrono::milliseconds(deadline.ms + extraMs);
    case Deadline::Kind::kUnbounded:
      break;
  }
  return Clock::time_point::max();
}

Clock::time_point WriteDeadline(const CommTimeouts& timeouts, std::uint32_t count) {
  // Widened before multiplying, since the product of two 32-bit values can exceed 32 bits.
  const std::uint64_t total =
      static_cast<std::uint64_t>(timeouts.WriteTotalTimeoutMultiplier) * count +
      timeouts.WriteTotalTimeoutConstant;
  if (total == 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(total);
}

void SleepForLine(Clock::time_point until) {
#ifdef __linux__
  thread_local bool slackSet = false;
  if (!slackSet) {
    slackSet = true;
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
  }
#endif
  std::this_thread::sleep_until(until);
}

// poll takes -1 as waiting without limit. Passed to PollMillisLeft, the unlimited deadline would
// be cut to 1000000 ms.
int PollWait(Clock::time_point deadline) {
  return deadline == Clock::time_point::max() ? -1 : PollMillisLeft(deadline);
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and HOME is tried
// next. Empty when neither is usable.
std::string UserPortsFolder(const char* xdgConfigHome, const char* home) {
  if (xdgConfigHome && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/downloader/ports";
  }
  if (home && *home) return std::string(home) + "/.config/downloader/ports";
  return {};
}

std::optional<std::string> PortsFolder(const char* downloaderPorts, const char* xdgConfigHome,
                                       const char* home) {
  // A variable that is set wins even when it is empty or names no folder. The user's folder counts
  // only if it exists; otherwise no value is returned and ResolvePort goes by COM numbers.
  if (downloaderPorts) return std::string(downloaderPorts);
  const std::string user = UserPortsFolder(xdgConfigHome, home);
  struct stat info {};
  if (!user.empty() && stat(user.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return user;
  return std::nullopt;
}

PortTarget ResolvePort(const std::string& name, const char* portsDir) {
  PortTarget target;
  const int number = comm::ComNumber(name);
  if (portsDir) {
    const std::string folder = portsDir;
    int error = 0;
    const std::string entry = number == 0 || folder.empty()
                                  ? std::string()
                                  : PortsFolderListing().Find(folder, name, error);
    if (folder.empty()) error = ENOENT;
    if (IsShortage(error)) {
      // The folder is there; this process cannot read it now.
      target.kind = PortTarget::Kind::Unreadable;
      target.path = folder;
    }
    target.error = error;
    if (entry.empty()) return target;
    return FromEntry(folder, entry);
  }
  if (number == 0) return target;
  target.kind = PortTarget::Kind::Tty;
  target.path = "/dev/ttyS" + std::to_string(number - 1);
  return target;
}

std::uint64_t PortsFolderReads() { return PortsFolderListing().Reads(); }

}  // namespace platform::posix

namespace platform {

comm::CommDriver& SystemCommDriver() {
  static posix::SystemDriver driver;
  return driver;
}

}  // namespace platform
