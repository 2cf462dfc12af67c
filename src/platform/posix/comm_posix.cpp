// Port names to devices, and the POSIX driver that opens them.
#include "platform/posix/comm_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "comm/comm_trace.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"

namespace platform::posix {
namespace {

using namespace comm;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The folder's entry named like `name`: an exact match first, else one that differs
// only in case.
std::string FindEntry(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  const std::string wanted = Lower(name);
  while (const dirent* entry = readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName == name) {
      found = entryName;
      break;
    }
    if (found.empty() && Lower(entryName) == wanted) found = entryName;
  }
  closedir(dir);
  return found;
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

PortTarget NetworkTarget(const std::string& address) {
  PortTarget target;
  std::string host;
  std::string port;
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
// option (`trace`). False when the file cannot be read.
constexpr std::size_t kEntryLineMax = 4096;

bool ReadEntryLines(const std::string& path, std::string& line, std::string& option) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  char buffer[kEntryLineMax];
  std::size_t have = 0;
  bool ok = true;
  while (have < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + have, sizeof buffer - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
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
  if (!ReadEntryLines(path, line, option)) {
    // It exists: a port that cannot be opened, not one that does not exist.
    target.kind = PortTarget::Kind::Unreadable;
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

bool IsReadableFolder(const char* path) {
  DIR* dir = path && *path ? opendir(path) : nullptr;
  if (!dir) return false;
  closedir(dir);
  return true;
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
  if (::stat(path.c_str(), &info) != 0 ||
      (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || InGroup(info.st_gid))
    return;
  static std::once_flag once;
  std::call_once(once, [&] {
    std::string group = std::to_string(info.st_gid);
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
      group = found->gr_name;
    // The device itself, not the link in a ports folder that leads to it.
    char* real = ::realpath(path.c_str(), nullptr);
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
    if (variable && !IsReadableFolder(variable)) ExplainPortsFolder(variable);
    const std::optional<std::string> folder =
        PortsFolder(variable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const PortTarget target = ResolvePort(portName, folder ? folder->c_str() : nullptr);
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
        error = ErrnoCode(EACCES);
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

int PollWait(Clock::time_point deadline) {
  return deadline == Clock::time_point::max() ? -1 : PollMillisLeft(deadline);
}

std::string UserPortsFolder(const char* xdgConfigHome, const char* home) {
  if (xdgConfigHome && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/downloader/ports";
  }
  if (home && *home) return std::string(home) + "/.config/downloader/ports";
  return {};
}

std::optional<std::string> PortsFolder(const char* downloaderPorts, const char* xdgConfigHome,
                                       const char* home) {
  if (downloaderPorts) return std::string(downloaderPorts);
  const std::string user = UserPortsFolder(xdgConfigHome, home);
  struct stat info {};
  if (!user.empty() && stat(user.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return user;
  return std::nullopt;
}

PortTarget ResolvePort(const std::string& name, const char* portsDir) {
  if (portsDir) {
    if (!IsReadableFolder(portsDir)) return {};
    const std::string folder = portsDir;
    const std::string entry = name.empty() ? std::string() : FindEntry(folder, name);
    if (entry.empty() || entry == "." || entry == "..") return {};
    return FromEntry(folder, entry);
  }
  PortTarget target;
  if (name.size() < 4 || Lower(name.substr(0, 3)) != "com") return target;
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return target;
    number = number * 10 + (name[i] - '0');
    if (number > 9999) return target;
  }
  if (number < 1) return target;
  target.kind = PortTarget::Kind::Tty;
  target.path = "/dev/ttyS" + std::to_string(number - 1);
  return target;
}

}  // namespace platform::posix

namespace platform {

comm::CommDriver& SystemCommDriver() {
  static posix::SystemDriver driver;
  return driver;
}

}  // namespace platform
