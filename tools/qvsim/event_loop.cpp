/*
 * Run alternates between the line steps whose time has come and an epoll wait that lasts until the
 * next one. Work done for a port there ends in Schedule, which asks its line for the next due time
 * and queues it if it is earlier than what the port has queued. main registers the ports before
 * the serving threads start and reads the lateness counts after joining them, so the loop's state
 * needs no lock.
 */
#include "qvsim/event_loop.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "qvsim/ports.h"

namespace qvsim {

EventLoop::EventLoop() { epoll_ = epoll_create1(EPOLL_CLOEXEC); }

EventLoop::~EventLoop() {
  if (inotify_ >= 0) close(inotify_);
  if (epoll_ >= 0) close(epoll_);
}

void EventLoop::Add(PortServer& server) { servers_.push_back(&server); }

void EventLoop::Watch(int fd, PortServer& server) {
  if (fd < 0) return;
  if (static_cast<std::size_t>(fd) >= watched_.size()) watched_.resize(fd + 1, nullptr);
  watched_[fd] = &server;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void EventLoop::Unwatch(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= watched_.size()) return;
  watched_[fd] = nullptr;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

bool EventLoop::WatchPath(const std::string& path, PortServer& server) {
  if (inotify_ < 0) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = inotify_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, inotify_, &event);
  }
  const int watch =
      inotify_add_watch(inotify_, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  if (watch < 0) return false;
  paths_[watch] = &server;
  return true;
}

// A heap entry cannot be withdrawn, so an earlier step is pushed as well: with 50 queued and a new
// step at 20, queuedDue_ becomes 20 and the 50 stays behind.
void EventLoop::Schedule(PortServer& server) {
  const double next = server.NextDue();
  if (std::isinf(next) || next >= server.queuedDue_) return;
  server.queuedDue_ = next;
  due_.push({next, &server});
}

void EventLoop::RunDue(double now) {
  while (!due_.empty() && due_.top().ms <= now) {
    const Due d = due_.top();
    due_.pop();
    // An entry behind an earlier one of the same port finds nothing left to do.
    if (d.ms == d.server->queuedDue_)
      d.server->queuedDue_ = std::numeric_limits<double>::infinity();
    const double late = PortServer::NowMs() - d.ms;
    d.server->Deliver();
    // `late` is in milliseconds, so 0.037 gives 3.7 and counts in bucket 3, 30 to 40 microseconds;
    // from 10 ms on the min holds the index at 1000.
    ++lateness_[std::min<std::size_t>(kLatenessBuckets - 1, static_cast<std::size_t>(late * 100))];
    Schedule(*d.server);
  }
}

void EventLoop::PathEvents() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      // An inotify queue overflow event carries wd -1, which matches no port and is skipped.
      const auto found = paths_.find(e->wd);
      if (found != paths_.end()) {
        found->second->PathEvent(e->mask);
        Schedule(*found->second);
      }
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

void EventLoop::Run(int stopFd) {
  epoll_event stop{};
  stop.events = EPOLLIN;
  stop.data.fd = stopFd;
  // Nothing here reads stopFd and epoll is level-triggered, so one byte in a pipe shared by
  // several loops wakes them all.
  epoll_ctl(epoll_, EPOLL_CTL_ADD, stopFd, &stop);
  for (PortServer* s : servers_) Schedule(*s);
  epoll_event events[64];
  for (bool stopping = false; !stopping;) {
    RunDue(PortServer::NowMs());
    timespec ts{};
    timespec* wait = nullptr;
    if (!due_.empty()) {
      const double left = due_.top().ms - PortServer::NowMs();
      // Rounded up to whole nanoseconds, so that the wait is not cut short of the due time; with
      // an empty queue the null timeout waits for descriptors alone.
      const auto ns = left <= 0 ? 0LL : static_cast<long long>(std::ceil(left * 1e6));
      ts.tv_sec = static_cast<time_t>(ns / 1000000000);
      ts.tv_nsec = static_cast<long>(ns % 1000000000);
      wait = &ts;
    }
    const int n = epoll_pwait2(epoll_, events, 64, wait, nullptr);
    // An interrupting signal gives -1 with EINTR: the loop below handles nothing and the round
    // starts over.
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == stopFd) {
        stopping = true;
      } else if (fd == inotify_) {
        PathEvents();
      } else if (static_cast<std::size_t>(fd) < watched_.size() && watched_[fd] != nullptr) {
        // Looked up afresh for each event, since an earlier one in this batch may have unwatched
        // the descriptor.
        PortServer& server = *watched_[fd];
        server.Readable(fd);
        Schedule(server);
      }
    }
  }
  for (PortServer* s : servers_) s->Finish();
}

void WriteLateness(const std::vector<const EventLoop*>& loops, const std::string& path) {
  std::vector<std::uint64_t> all(EventLoop::kLatenessBuckets);
  std::uint64_t total = 0;
  for (const EventLoop* loop : loops) {
    for (std::size_t i = 0; i < all.size(); ++i) all[i] += loop->Lateness()[i];
  }
  for (const std::uint64_t n : all) total += n;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fprintf(f, "steps %llu\n", static_cast<unsigned long long>(total));
  for (const double share : {0.5, 0.9, 0.99, 0.999, 1.0}) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i < all.size(); ++i) {
      seen += all[i];
      if (total > 0 && static_cast<double>(seen) >= share * static_cast<double>(total)) break;
    }
    // Prints the bucket's upper edge: index 3 gives 40, and the last, 1000, gives 10010 for
    // anything from 10 ms on.
    std::fprintf(f, "p%g %zu\n", share * 100, std::min(i, all.size() - 1) * 10 + 10);
  }
  std::fclose(f);
}

}  // namespace qvsim
