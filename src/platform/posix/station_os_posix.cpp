// POSIX form of the station's OS services.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "comm/port_name.h"
#include "platform/posix/comm_posix.h"
#include "platform/station_os.h"

namespace platform {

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

}  // namespace platform
