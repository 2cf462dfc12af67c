// POSIX form of the station's OS services.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

}  // namespace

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

struct SizedThread::Impl {
  pthread_t thread{};
  bool running = false;
  std::function<void()> body;
};

SizedThread::SizedThread() : impl_(std::make_unique<Impl>()) {}
SizedThread::~SizedThread() { Join(); }

bool SizedThread::Start(std::function<void()> body, std::size_t stackBytes) {
  if (impl_->running) return false;
  impl_->body = std::move(body);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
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
  return impl_->running;
}

bool SizedThread::Joinable() const { return impl_->running; }

void SizedThread::Join() {
  if (!impl_->running) return;
  pthread_join(impl_->thread, nullptr);
  impl_->running = false;
}

}  // namespace platform
