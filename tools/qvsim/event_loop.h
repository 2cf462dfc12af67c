// One serving thread's ports: their descriptors in one epoll set, their lines' next
// steps in one queue by due time, so that the ports share the thread's wake-ups. A wake
// serves every port whose descriptor is ready and every line step that is due.
#pragma once

#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <vector>

namespace qvsim {

class PortServer;

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // `server` is served by this loop from now on; Start() registers its descriptors.
  void Add(PortServer& server);
  // Tells `server` when `fd` is readable, until Unwatch (before the descriptor closes).
  void Watch(int fd, PortServer& server);
  void Unwatch(int fd);
  // Tells `server` of the opens and closes of `path` (inotify); false when the system
  // will not watch it.
  bool WatchPath(const std::string& path, PortServer& server);
  // The line of `server` has a new next step: it is run once due.
  void Schedule(PortServer& server);

  // Serves until `stopFd` becomes readable; each port then sees its host leave.
  void Run(int stopFd);

  // How late the line steps ran after their due time: a count per 10 microseconds,
  // the last one for everything from 10 ms on.
  static constexpr std::size_t kLatenessBuckets = 1001;
  const std::vector<std::uint64_t>& Lateness() const { return lateness_; }

 private:
  struct Due {
    double ms;
    PortServer* server;
    bool operator>(const Due& other) const { return ms > other.ms; }
  };
  void RunDue(double now);
  void PathEvents();

  int epoll_ = -1;
  int inotify_ = -1;
  std::vector<PortServer*> servers_;
  std::vector<PortServer*> watched_;  // by descriptor: its port, or null
  std::map<int, PortServer*> paths_;  // inotify watch -> its port
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  std::vector<std::uint64_t> lateness_ = std::vector<std::uint64_t>(kLatenessBuckets);
};

// Writes the lateness of every loop's line steps to `path`: the share of steps run
// within each bound, one "p50 ...", "p99 ..." line each, in microseconds.
void WriteLateness(const std::vector<const EventLoop*>& loops, const std::string& path);

}  // namespace qvsim
