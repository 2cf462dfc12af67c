// A port as a pty: qvsim holds the master side and one slave descriptor (never
// locked) that keeps the pty alive and its settings between the host's opens.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "qvsim/ports.h"

namespace qvsim {
namespace {

class PtyPort : public PortServer {
 public:
  PtyPort(const PortPlan& plan, const BenchConfig& bench)
      : PortServer(plan, bench, ExchangeStart::kPause) {}
  ~PtyPort() override {
    for (int fd : {master_, holder_, watch_})
      if (fd >= 0) close(fd);
  }

  bool Setup(std::string& error) override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      error = std::string("cannot make a pty: ") + std::strerror(errno);
      return false;
    }
    const char* slave = ptsname(master_);
    if (slave == nullptr) {
      error = "cannot name the pty";
      return false;
    }
    slavePath_ = slave;
    holder_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (holder_ < 0) {
      error = "cannot open " + slavePath_ + ": " + std::strerror(errno);
      return false;
    }
    termios t{};
    tcgetattr(holder_, &t);
    cfmakeraw(&t);
    tcsetattr(holder_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    // The host's opens and closes of the slave: when the last one closed, the port is
    // free again. An exclusive mode the host left behind stays, as it stays for every
    // other holder of a pty's master side (socat, a VM's serial port).
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, slavePath_.c_str(),
                                        IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
      error = std::string("cannot watch the pty: ") + std::strerror(errno);
      return false;
    }
    if (symlink(slavePath_.c_str(), entryPath_.c_str()) != 0) {
      error = "cannot enter " + entryPath_ + ": " + std::strerror(errno);
      return false;
    }
    entryMade_ = true;
    return true;
  }

  void Serve(int stopFd) override {
    for (;;) {
      pollfd fds[3] = {{master_, POLLIN, 0}, {watch_, POLLIN, 0}, {stopFd, POLLIN, 0}};
      long long wait = 0;
      timespec ts{};
      const bool timed = NextWait(NowMs(), wait);
      if (timed) {
        ts.tv_sec = static_cast<time_t>(wait / 1000000000);
        ts.tv_nsec = static_cast<long>(wait % 1000000000);
      }
      if (ppoll(fds, 3, timed ? &ts : nullptr, nullptr) < 0 && errno != EINTR) break;
      if (fds[2].revents != 0) break;
      // The host's bytes first: they were written before any close that is reported.
      ReadHost();
      if (fds[1].revents != 0) WatchEvents();
      Deliver();
    }
    ReadHost();
    line_.HostClosed();
  }

 private:
  void ReadHost() {
    std::uint8_t buf[512];
    for (;;) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return;
      const double now = NowMs();
      for (ssize_t i = 0; i < n; ++i) line_.FromHost(buf[i], now);
    }
  }

  void WatchEvents() {
    alignas(inotify_event) char buf[4096];
    const ssize_t n = read(watch_, buf, sizeof buf);
    for (ssize_t off = 0; n > 0 && off < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      if ((e->mask & IN_OPEN) && ownOpens_ > 0) {
        --ownOpens_;
      } else if (e->mask & IN_OPEN) {
        ++opens_;
      }
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        if (opens_ > 0 && --opens_ == 0) HostLetGo();
      }
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }

  // The module itself is not told: on a pty the pause before the next opener's first
  // byte ends the exchange, and that opener may already have written it.
  void HostLetGo() {
    // What the module sent that nobody read would greet the next opener.
    if (tcflush(holder_, TCIFLUSH) != 0) RenewHolder();
  }

  // A hang-up of the slave (TIOCVHANGUP) also cut the descriptor that keeps the pty's
  // settings between the host's opens: a fresh one takes its place.
  void RenewHolder() {
    const int fresh = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (fresh < 0) return;
    ++ownOpens_;  // its open is no host's
    close(holder_);
    holder_ = fresh;
    termios t{};
    tcgetattr(holder_, &t);
    cfmakeraw(&t);
    tcsetattr(holder_, TCSANOW, &t);
  }

  void Deliver() {
    const Line::Output out = line_.Advance(NowMs());
    if (out.bytes.empty()) return;
    // A full queue means nobody reads: the bytes are lost, as on a real line.
    const ssize_t n = write(master_, out.bytes.data(), out.bytes.size());
    (void)n;
  }

  int master_ = -1, holder_ = -1, watch_ = -1;
  int opens_ = 0;
  int ownOpens_ = 0;
  std::string slavePath_;
};

}  // namespace

std::unique_ptr<PortServer> MakePtyPort(const PortPlan& plan, const BenchConfig& bench) {
  return std::make_unique<PtyPort>(plan, bench);
}

}  // namespace qvsim
