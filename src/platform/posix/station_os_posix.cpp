// POSIX form of the station's OS services.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/posix/comm_posix.h"
#include "platform/station_os.h"

namespace platform {
namespace {

// The number of a COM name (COM1 .. COM9999, in any case), 0 for any other name.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 7) return 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return name[3] == '0' ? 0 : n;
}

// The system's text for an error number, as a sentence.
std::string ErrorSentence(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + ".";
}

}  // namespace

bool OccupyStandardStreams() {
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) outputClosed = true;
    // The lowest free number is the one that is missing, since those below are taken.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return outputClosed;
}

bool OpenAppendFile(const std::string& path, Handle& handle, std::string& reason) {
  // A write past the file size limit must fail with its reason, not end the station.
  signal(SIGXFSZ, SIG_IGN);
  // Non-blocking, so that a FIFO without a reader fails (ENXIO) instead of waiting for
  // one; writes then wait as usual, so a reader that is slow loses nothing.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = errno == ENXIO ? "No program reads this FIFO." : ErrorSentence(errno);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    reason = ErrorSentence(errno);
    ::close(fd);
    return false;
  }
  handle = static_cast<Handle>(fd);
  return true;
}

bool AppendWhole(Handle handle, const void* data, std::size_t count, std::string& reason) {
  const int fd = static_cast<int>(handle);
  struct stat before {};
  const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  const auto* p = static_cast<const char*>(data);
  std::size_t left = count;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : EIO;
      // Part of a line would have the next record glued to it.
      if (regular && left < count) ::ftruncate(fd, before.st_size);
      reason = ErrorSentence(code);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CloseAppendFile(Handle handle, std::string& reason) {
  if (::close(static_cast<int>(handle)) == 0 || errno == EINTR) return true;
  reason = ErrorSentence(errno);
  return false;
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> SystemPortNames() {
  const auto folder = platform::posix::PortsFolder(
      std::getenv("DOWNLOADER_PORTS"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  std::vector<std::pair<int, std::string>> found;
  if (folder) {
    if (DIR* dir = opendir(folder->c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (const int n = ComNumber(name)) found.emplace_back(n, "COM" + std::to_string(n));
      }
      closedir(dir);
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.second);
  return names;
}

void WatchInterrupts(std::function<void()> onInterrupt) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked here, the signals stay blocked in every thread started from now on; only
  // the watcher takes them, so no system call of a worker is cut short by one.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onInterrupt = std::move(onInterrupt)] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) onInterrupt();
    }
  }).detach();
}

bool OutputIsDrawableTerminal() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

int OutputColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int OutputRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

}  // namespace platform
