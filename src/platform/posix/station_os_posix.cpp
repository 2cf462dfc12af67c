// POSIX form of the station's OS services.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "comm/port_name.h"
#include "platform/posix/comm_posix.h"
#include "platform/posix/ending_signals.h"
#include "platform/station_os.h"

namespace platform {
namespace {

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
      // A line cut off would have the next record glued to it.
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
        if (const int n = comm::ComNumber(name)) found.emplace_back(n, comm::ComName(n));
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

PortDevice DeviceOfPort(const std::string& portName) {
  const auto folder = platform::posix::PortsFolder(
      std::getenv("DOWNLOADER_PORTS"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  const posix::PortTarget target = posix::ResolvePort(portName, folder ? folder->c_str() : nullptr);
  PortDevice device;
  if (target.kind == posix::PortTarget::Kind::Network) {
    device.shown =
        "rfc2217://" +
        (target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host) + ":" +
        target.port;
    device.id = comm::Lower(device.shown);
    device.path = device.shown;
    return device;
  }
  struct stat info {};
  if (target.kind != posix::PortTarget::Kind::Tty || ::stat(target.path.c_str(), &info) != 0)
    return device;
  // One device node may have many paths (links, /dev/serial/by-id, a bind mount): its
  // number is what they share.
  device.id = S_ISCHR(info.st_mode)
                  ? "char " + std::to_string(info.st_rdev)
                  : "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  char* real = ::realpath(target.path.c_str(), nullptr);
  device.shown = real ? real : target.path;
  std::free(real);
  // An entry that is a link says where it leads in its first step: the socket's by-path
  // link, the adapter's by-id link, the tty.
  device.path = target.path;
  char link[PATH_MAX];
  const ssize_t n = ::readlink(target.path.c_str(), link, sizeof link - 1);
  if (n > 0) {
    const std::string to(link, static_cast<std::size_t>(n));
    device.path = to[0] == '/' ? to : target.path.substr(0, target.path.rfind('/') + 1) + to;
  }
  return device;
}

namespace {

// The terminal's settings before the keys were taken, for the ending-signal handler too.
struct termios keysFound;
volatile sig_atomic_t keysTaken = 0;
int keysAction = -1;

void RestoreKeys(const void*) {
  if (keysTaken) ::tcsetattr(STDIN_FILENO, TCSANOW, &keysFound);
}

}  // namespace

void WatchOperatorInput(std::function<void(char)> onKey,
                        std::function<void(const std::string&)> onLine) {
  // A station in the background must not touch its terminal: a read would stop it.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (terminal && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  const bool keys = terminal && ::tcgetattr(STDIN_FILENO, &keysFound) == 0;
  if (keys) {
    struct termios raw = keysFound;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    keysAction = posix::AddEndingAction(RestoreKeys, nullptr, 0);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) keysTaken = 1;
  }
  // The reader blocks in read for as long as the process lives: it is left to the end.
  std::thread([keys, onKey = std::move(onKey), onLine = std::move(onLine)] {
    std::string line;
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (keys) {
        onKey(c);
      } else if (c == '\n') {
        onLine(line);
        line.clear();
      } else if (line.size() < 256) {
        line += c;
      }
    }
    if (!keys && !line.empty()) onLine(line);
  }).detach();
}

void RestoreOperatorInput() {
  if (keysTaken) ::tcsetattr(STDIN_FILENO, TCSANOW, &keysFound);
  keysTaken = 0;
  if (keysAction >= 0) posix::RemoveEndingAction(keysAction);
  keysAction = -1;
}

std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::uint64_t>(limit.rlim_cur);
}

void WatchInterrupts(std::function<void(EndRequest)> onRequest) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  // A signal the caller ignores (nohup) stays ignored.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaddset(&set, s);
  }
  // Blocked here, the signals stay blocked in every thread started from now on; only
  // the watcher takes them, so no system call of a worker is cut short by one, and the
  // station gives its ports back in its own time instead of in a handler.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onRequest = std::move(onRequest)] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0)
        onRequest(signal == SIGQUIT ? EndRequest::kAtOnce : EndRequest::kStop);
    }
  }).detach();
}

void EndAtOnce(int status) {
  std::fflush(stdout);
  platform::posix::RunEndingActions();
  std::_Exit(status);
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

struct SizedThread::Impl {
  pthread_t thread{};
  bool running = false;
  std::function<void()> body;
};

SizedThread::SizedThread() : impl_(std::make_unique<Impl>()) {}
SizedThread::~SizedThread() { Join(); }

bool SizedThread::Start(std::function<void()> body, std::size_t stackBytes, std::string& reason) {
  if (impl_->running) {
    reason = std::generic_category().message(EBUSY);
    return false;
  }
  impl_->body = std::move(body);
  pthread_attr_t attr;
  if (const int failed = pthread_attr_init(&attr); failed != 0) {
    reason = std::generic_category().message(failed);
    return false;
  }
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t size = std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN);
  size = (size + page - 1) / page * page;
  pthread_attr_setstacksize(&attr, size);
  const int started = pthread_create(
      &impl_->thread, &attr,
      [](void* data) -> void* {
        static_cast<Impl*>(data)->body();
        return nullptr;
      },
      impl_.get());
  pthread_attr_destroy(&attr);
  impl_->running = started == 0;
  if (started != 0) reason = std::generic_category().message(started);
  return impl_->running;
}

bool SizedThread::Joinable() const { return impl_->running; }

void SizedThread::Join() {
  if (!impl_->running) return;
  pthread_join(impl_->thread, nullptr);
  impl_->running = false;
}

void* ModuleSymbol(const std::string& module, const std::string& installedFolder,
                   const std::string& symbol, std::string& reason) {
  const std::string exe = ExecutablePath();
  const std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
  void* handle = ::dlopen((dir + module).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* besideReason = ::dlerror();
    reason = besideReason != nullptr ? besideReason : "not found";
    if (!installedFolder.empty()) {
      handle = ::dlopen((dir + installedFolder + "/" + module).c_str(), RTLD_NOW | RTLD_LOCAL);
      // A module beside the executable that failed to load says more than one missing.
      if (handle == nullptr && ::access((dir + module).c_str(), F_OK) != 0) {
        const char* installedReason = ::dlerror();
        if (installedReason != nullptr) reason = installedReason;
      }
    }
  }
  if (handle == nullptr) return nullptr;
  void* found = ::dlsym(handle, symbol.c_str());
  if (found == nullptr) reason = module + " has no " + symbol;
  return found;
}

std::string SettingsFolder() {
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  ::mkdir(base.c_str(), 0700);
  const std::string folder = base + "/downloader";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return folder;
}

}  // namespace platform
