// A port as a pty: qvsim holds the master side and one slave descriptor (never
// locked) that keeps the pty alive and its settings between the host's opens.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "qvsim/ports.h"

namespace qvsim {
namespace {

class PtyPort : public PortServer {
 public:
  PtyPort(const PortPlan& plan, const BenchConfig& bench, RecordWriter& records)
      : PortServer(plan, bench, ExchangeStart::kPause, records) {}
  ~PtyPort() override {
    for (int fd : {master_, holder_})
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

    if (symlink(slavePath_.c_str(), entryPath_.c_str()) != 0) {
      error = "cannot enter " + entryPath_ + ": " + std::strerror(errno);
      return false;
    }
    entryMade_ = true;
    return true;
  }

  bool Start(EventLoop& loop, std::string& error) override {
    // The host's opens and closes of the slave: when the last one closed, the port is
    // free again. An exclusive mode the host left behind stays, as it stays for every
    // other holder of a pty's master side (socat, a VM's serial port).
    if (!loop.WatchPath(slavePath_, *this)) {
      error = std::string("cannot watch the pty: ") + std::strerror(errno);
      return false;
    }
    loop.Watch(master_, *this);
    return true;
  }

  void Readable(int) override { ReadHost(); }

  void Finish() override {
    ReadHost();
    line_.HostClosed();
  }

  void Deliver() override {
    const Line::Output out = line_.Advance(NowMs());
    if (out.bytes.empty()) return;
    // A full queue means nobody reads: the bytes are lost, as on a real line.
    const ssize_t n = write(master_, out.bytes.data(), out.bytes.size());
    (void)n;
  }

  void PathEvent(std::uint32_t mask) override {
    // The host's bytes first: they were written before any close that is reported.
    ReadHost();
    if ((mask & IN_OPEN) && ownOpens_ > 0) {
      --ownOpens_;
    } else if (mask & IN_OPEN) {
      ++opens_;
    }
    if (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
      if (opens_ > 0 && --opens_ == 0) HostLetGo();
    }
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

  int master_ = -1, holder_ = -1;
  int opens_ = 0;
  int ownOpens_ = 0;
  std::string slavePath_;
};

}  // namespace

std::unique_ptr<PortServer> MakePtyPort(const PortPlan& plan, const BenchConfig& bench,
                                        RecordWriter& records) {
  return std::make_unique<PtyPort>(plan, bench, records);
}

}  // namespace qvsim
