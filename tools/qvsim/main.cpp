// qvsim: a bench of serial ports with simulated Quorvatrine modules, for tests of the
// tool on a machine without the hardware.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "qvsim/bench_config.h"
#include "qvsim/ports.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char x = 's';
  const ssize_t n = write(signalPipe[1], &x, 1);
  (void)n;
}

// A module answers in hardware time, whatever else the host machine runs. A serving
// thread that waits behind busy processes misses the host's 40 ms answer windows, and
// on a pty, where pauses delimit exchanges, a late read hides the host's pause. So the
// serving threads take real-time scheduling where the system grants it (root, or a
// real-time limit); elsewhere they run as they are, with the least timer slack, since
// every byte is due at its own microsecond. They block between steps, so they never
// starve the machine.
void ServeAtHardwareSpeed() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) prctl(PR_SET_TIMERSLACK, 1);
}

void RemoveAll(std::vector<std::unique_ptr<qvsim::PortServer>>& servers) {
  for (auto& s : servers) s->RemoveEntry();
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto config =
      qvsim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!config) {
    std::fprintf(stderr, "qvsim: %s\n%s", error.c_str(), qvsim::kUsage);
    return 2;
  }
  if (config->help) {
    std::fputs(qvsim::kUsage, stdout);
    return 0;
  }

  // Whichever thread a stop signal reaches (a sanitizer's threads included), it only
  // wakes the main thread through this pipe.
  if (pipe(signalPipe) != 0) {
    std::perror("qvsim: pipe");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::error_code ec;
  for (const std::string& dir : {config->portsDir, config->recordDir}) {
    if (dir.empty()) continue;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir)) {
      std::fprintf(stderr, "qvsim: cannot make the folder %s\n", dir.c_str());
      return 1;
    }
  }

  qvsim::RecordWriter records(config->recordDir);
  std::vector<std::unique_ptr<qvsim::PortServer>> servers;
  for (const qvsim::PortPlan& plan : config->ports) {
    const std::string entry = (std::filesystem::path(config->portsDir) / plan.name).string();
    if (std::filesystem::symlink_status(entry, ec).type() !=
        std::filesystem::file_type::not_found) {
      std::fprintf(stderr, "qvsim: %s exists already\n", entry.c_str());
      RemoveAll(servers);
      return 1;
    }
    servers.push_back(plan.transport == qvsim::Transport::kPty
                          ? qvsim::MakePtyPort(plan, *config, records)
                          : qvsim::MakeTcpPort(plan, *config, records));
    if (!servers.back()->Setup(error)) {
      std::fprintf(stderr, "qvsim: %s: %s\n", plan.name.c_str(), error.c_str());
      RemoveAll(servers);
      return 1;
    }
  }

  int stop[2];
  if (pipe(stop) != 0) {
    std::perror("qvsim: pipe");
    RemoveAll(servers);
    return 1;
  }
  std::vector<std::unique_ptr<qvsim::EventLoop>> loops;
  const std::size_t loopCount =
      std::max<std::size_t>(1, std::min<std::size_t>(config->threads, servers.size()));
  for (std::size_t i = 0; i < loopCount; ++i) loops.push_back(std::make_unique<qvsim::EventLoop>());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    qvsim::EventLoop& loop = *loops[i % loopCount];
    loop.Add(*servers[i]);
    if (!servers[i]->Start(loop, error)) {
      std::fprintf(stderr, "qvsim: %s: %s\n", config->ports[i].name.c_str(), error.c_str());
      RemoveAll(servers);
      return 1;
    }
  }
  std::vector<std::thread> threads;
  for (auto& loop : loops)
    threads.emplace_back([&loop, fd = stop[0]] {
      ServeAtHardwareSpeed();
      loop->Run(fd);
    });

  std::printf("ready\n");
  std::fflush(stdout);

  // The stop signals are blocked in every thread of ours and taken here; the handler
  // stays for a sanitizer's own threads, which may still receive them.
  for (;;) {
    const struct timespec tick { 0, 100 * 1000 * 1000 };
    if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;
    struct pollfd woken {
      signalPipe[0], POLLIN, 0
    };
    if (poll(&woken, 1, 0) > 0) break;
  }
  const char x = 'x';
  if (write(stop[1], &x, 1) != 1) std::perror("qvsim: stop");
  for (auto& t : threads) t.join();
  // For the benchmarks: how closely the line steps kept their times.
  if (!config->recordDir.empty()) {
    std::vector<const qvsim::EventLoop*> served;
    for (const auto& loop : loops) served.push_back(loop.get());
    qvsim::WriteLateness(served, (std::filesystem::path(config->recordDir) / "lateness").string());
  }
  RemoveAll(servers);
  return 0;
}
