// A tty as a comm device: raw termios at the configured settings, exclusive open,
// per-call total timeouts by poll, modem lines by ioctl. The port gets back the settings
// it had (once its output has drained), its low-latency flag and open access when the
// device closes, and when a signal ends the process while it is open. A hang-up (the
// adapter unplugged, the other side of a pty gone) makes every later call fail at once.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/posix/comm_posix.h"
#include "platform/posix/ending_signals.h"

namespace platform::posix {
namespace {

using namespace comm;

struct BaudEntry {
  std::uint32_t rate;
  speed_t code;
};

constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800}, {921600, B921600},
#endif
};

bool SpeedCode(std::uint32_t rate, speed_t& code) {
  for (const BaudEntry& b : kBauds) {
    if (b.rate == rate) {
      code = b.code;
      return true;
    }
  }
  return false;
}

std::uint32_t SpeedRate(speed_t code) {
  for (const BaudEntry& b : kBauds) {
    if (b.code == code) return b.rate;
  }
  return 0;
}

// What a port gets back when it is let go, also by a signal that ends the process: the
// settings it had, low latency off again when it was off, and open to everyone. The
// device and its resolved path let the restore reach a port whose descriptor has been
// hung up (TIOCVHANGUP): that descriptor only answers EIO, a fresh open still works.
struct PortRestore {
  int fd;
  termios settings;
  bool lowLatencySet;  // the open switched low latency on
  // The device node as opened: a pty's number, or a device's name, is given again to
  // the next one, whose node is new (another inode change time).
  dev_t device;
  ino_t node;
  timespec nodeChanged;
  char path[256];  // empty when unknown or too long
};

static_assert(sizeof(PortRestore) <= kEndingDataMax, "the ending table keeps a copy of it");

bool SameNode(const struct stat& found, const PortRestore& r) {
  return S_ISCHR(found.st_mode) && found.st_rdev == r.device && found.st_ino == r.node &&
         found.st_ctim.tv_sec == r.nodeChanged.tv_sec &&
         found.st_ctim.tv_nsec == r.nodeChanged.tv_nsec;
}

// Only async-signal-safe calls (the handler runs it). False when `fd` has been hung up.
bool GiveBackThrough(int fd, const PortRestore& r, int when) {
  ::tcsetattr(fd, when, &r.settings);
#ifdef __linux__
  serial_struct info{};
  if (r.lowLatencySet && ::ioctl(fd, TIOCGSERIAL, &info) == 0) {
    info.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info);
  }
#endif
  return ::ioctl(fd, TIOCNXCL) == 0 || errno != EIO;
}

void GiveBack(const PortRestore& r, int when) {
  if (GiveBackThrough(r.fd, r, when) || r.path[0] == '\0') return;
  const int fd = ::open(r.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat found {};
  // Only the same device: another may have taken the name since.
  if (::fstat(fd, &found) == 0 && SameNode(found, r)) GiveBackThrough(fd, r, TCSANOW);
  ::close(fd);
}

void RestorePort(const void* data) { GiveBack(*static_cast<const PortRestore*>(data), TCSANOW); }

// The close waits for the output to leave (at most twice its time on the line, and never
// more than kDrainLongestUs) and then for the line to stay quiet for kQuiet, at most
// kQuietLongest in all.
constexpr auto kDrainSlack = std::chrono::milliseconds(50);
constexpr std::uint64_t kDrainLongestUs = 2'000'000;
constexpr auto kQuiet = std::chrono::milliseconds(100);
constexpr auto kQuietLongest = std::chrono::milliseconds(1000);

// Time of one character at `baud` (10 bits), in microseconds; 9600 when not yet set.
std::uint64_t CharMicros(std::uint32_t baud) { return 10'000'000u / (baud > 0 ? baud : 9600); }

class TtyDevice : public CommDevice {
 public:
  // `restore`: what the port gets back when it is let go; null for what is no tty. The
  // action is registered before the open changes anything, so that an ending at any
  // moment finds it.
  TtyDevice(int fd, const PortRestore* restore) : fd_(fd), haveRestore_(restore != nullptr) {
    if (!restore) return;
    restore_ = *restore;
    endingAction_ = AddEndingAction(RestorePort, &restore_, sizeof restore_);
  }
  ~TtyDevice() override {
    // Another program that keeps the pty's other side open (socat, a VM) must find the
    // port as it was: its settings, and open to everyone.
    if (haveRestore_) {
      if (!hungUp_) Settle();
      GiveBack(restore_, hungUp_ ? TCSANOW : TCSAFLUSH);
    } else {
      ::ioctl(fd_, TIOCNXCL);
    }
    // Only now: until the removal returns, an ending may still act on the descriptor.
    RemoveEndingAction(endingAction_);
    ::close(fd_);
  }

  bool GetCommState(Dcb& dcb) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    dcb.BaudRate = SpeedRate(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
      case CS5:
        dcb.ByteSize = 5;
        break;
      case CS6:
        dcb.ByteSize = 6;
        break;
      case CS7:
        dcb.ByteSize = 7;
        break;
      default:
        dcb.ByteSize = 8;
        break;
    }
    dcb.Parity = (t.c_cflag & PARENB) == 0 ? 0 : (t.c_cflag & PARODD) ? 1 : 2;
    dcb.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    dcb.Flags = 0;
    return true;
  }

  bool SetCommState(const Dcb& dcb) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    switch (dcb.ByteSize) {
      case 5:
        t.c_cflag |= CS5;
        break;
      case 6:
        t.c_cflag |= CS6;
        break;
      case 7:
        t.c_cflag |= CS7;
        break;
      default:
        t.c_cflag |= CS8;
        break;
    }
    if (dcb.Parity == 1) t.c_cflag |= PARENB | PARODD;
    if (dcb.Parity == 2) t.c_cflag |= PARENB;
    if (dcb.StopBits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t code = B9600;
    const bool known = SpeedCode(dcb.BaudRate, code);
    if (known) {
      baud_ = dcb.BaudRate;
      cfsetispeed(&t, code);
      cfsetospeed(&t, code);
    }
    return tcsetattr(fd_, TCSANOW, &t) == 0 && known;
  }

  bool SetCommTimeouts(const CommTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got,
                const Deadline& limit) override {
    got = 0;
    if (Dead()) return false;
    auto* out = static_cast<std::uint8_t*>(data);
    const auto deadline = ReadUntil(limit);
    // An answer that is not complete yet is slept for, not read byte by byte as it
    // comes; only what is still missing then is waited for.
    const auto due = std::exchange(answerDue_, Clock::time_point::min());
    const auto now = Clock::now();
    if (due > now && limit.kind != Deadline::Kind::kNow) {
      SleepForLine(std::min(due, deadline));
    }
    bool progress = false;  // bytes came since the last sleep for the rest of a block
    while (got < count) {
      // In raw mode without a minimum, an empty read returns 0 (or EAGAIN): nothing
      // waiting. Whether the line is gone only the poll tells.
      const ssize_t n = ::read(fd_, out + got, count - got);
      if (n > 0) {
        got += static_cast<std::uint32_t>(n);
        progress = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return LineGone(got);
      // Some of a block has come: the rest is on the line, one byte per character time.
      // Sleeping until it is due, instead of waking for every byte, spares a station of
      // many ports most of its wake-ups; if it is not there by then, the poll waits.
      if (progress && baud_ > 0) {
        progress = false;
        const auto until = std::min(Clock::now() + CharacterTimes(count - got), deadline);
        if (until > Clock::now()) {
          SleepForLine(until);
          continue;
        }
      }
      // Nothing waiting (or, for a pty whose other side is gone, never anything more).
      // Past the deadline the poll still takes one last look: a thread kept off the
      // processor until then must not miss bytes that arrived in time.
      const int wait = PollWait(deadline);
      pollfd p[2] = {{fd_, POLLIN, 0}, {BreakOffFd(), POLLIN, 0}};
      const int r = ::poll(p, 2, wait);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || p[1].revents != 0) break;
      // A hung-up tty reports itself readable for ever and gives nothing: the exchange
      // ends here, with what came before.
      if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        TakeLast(out, count, got);
        return LineGone(got);
      }
      if ((p[0].revents & POLLIN) == 0) break;
    }
    return true;
  }

  void AnswerDue(std::uint32_t characterTimes) override {
    if (baud_ == 0 || lastWrite_ == Clock::time_point::min()) return;
    answerDue_ = lastWrite_ + CharacterTimes(characterTimes);
  }

  bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) override {
    written = 0;
    answerDue_ = Clock::time_point::min();
    if (Dead()) return false;
    const auto* in = static_cast<const std::uint8_t*>(data);
    const auto deadline = WriteDeadline(timeouts_, count);
    while (written < count) {
      const ssize_t n = ::write(fd_, in + written, count - written);
      if (n > 0) {
        written += static_cast<std::uint32_t>(n);
        wrote_ = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return LineGone(0);
      const int wait = PollWait(deadline);
      if (wait == 0) break;
      pollfd p[2] = {{fd_, POLLOUT, 0}, {BreakOffFd(), POLLIN, 0}};
      const int r = ::poll(p, 2, wait);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || p[1].revents != 0) break;
      if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return LineGone(0);
      if ((p[0].revents & POLLOUT) == 0) return false;
    }
    lastWrite_ = Clock::now();
    return true;
  }

  bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    errors = 0;
    int waiting = 0;
    if (Dead()) {
      inQueue = 0;
      return false;
    }
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
      inQueue = 0;
      return false;
    }
    inQueue = waiting > 0 ? static_cast<std::uint32_t>(waiting) : 0;
    return true;
  }

  bool EscapeCommFunction(std::uint32_t function) override {
    if (Dead()) return false;
    int bits = 0;
    switch (function) {
      case kSetBreak:
        return ::ioctl(fd_, TIOCSBRK) == 0;
      case kClrBreak:
        return ::ioctl(fd_, TIOCCBRK) == 0;
      case kSetDtr:
        bits = TIOCM_DTR;
        return ::ioctl(fd_, TIOCMBIS, &bits) == 0;
      case kClrDtr:
        bits = TIOCM_DTR;
        return ::ioctl(fd_, TIOCMBIC, &bits) == 0;
      case kSetRts:
        bits = TIOCM_RTS;
        return ::ioctl(fd_, TIOCMBIS, &bits) == 0;
      case kClrRts:
        bits = TIOCM_RTS;
        return ::ioctl(fd_, TIOCMBIC, &bits) == 0;
      default:
        return false;
    }
  }

  bool GetCommModemStatus(std::uint32_t& status) override {
    int lines = 0;
    status = 0;
    if (Dead()) return false;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0) return false;
    if (lines & TIOCM_CTS) status |= kMsCtsOn;
    if (lines & TIOCM_DSR) status |= kMsDsrOn;
    if (lines & TIOCM_RI) status |= kMsRingOn;
    if (lines & TIOCM_CD) status |= kMsRlsdOn;
    return true;
  }

 private:
  // Hung up, or the station ends at once: every call fails at once.
  bool Dead() const { return hungUp_ || PortsBrokenOff(); }

  // Before the settings go back, while the port is still raw: what was written leaves at
  // the speed it was sent at, and the answer to it (a module echoes every byte at once)
  // is taken in here; an echo the restored settings took in would bounce it back to the
  // module, which would store it. Both waits are bounded: a dead line must not hold the
  // close.
  void Settle() {
    if (!wrote_) return;
    const std::uint64_t charUs = CharMicros(baud_);
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
    const auto drainBy = Clock::now() + kDrainSlack +
                         std::chrono::microseconds(std::min<std::uint64_t>(
                             std::uint64_t(std::max(queued, 0)) * charUs * 2, kDrainLongestUs));
    while (queued > 0 && Clock::now() < drainBy) {
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::min<std::uint64_t>(std::uint64_t(queued) * charUs, 10'000)));
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
    }
    // What a line that does not drain still holds is lost anyway; flushed, it cannot
    // hold the restore, which waits for the output.
    if (queued > 0) ::tcflush(fd_, TCOFLUSH);
    const auto quiet =
        std::max<std::chrono::microseconds>(kQuiet, std::chrono::microseconds(4 * charUs));
    const auto giveUp = Clock::now() + kQuietLongest;
    auto silentUntil = Clock::now() + quiet;
    for (;;) {
      const auto until = std::min(silentUntil, giveUp);
      if (Clock::now() >= until) return;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, PollMillisLeft(until));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
      std::uint8_t discard[256];
      const ssize_t n = ::read(fd_, discard, sizeof discard);
      if (n > 0)
        silentUntil = Clock::now() + quiet;
      else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
        return;
    }
  }

  // From here on every call fails at once; the call that found the hang-up still
  // succeeds with what it moved.
  bool LineGone(std::uint32_t moved) {
    hungUp_ = true;
    return moved > 0;
  }

  // How long `characters` take on the line at the speed last set (ten bits each, as the
  // line is set up 8N1).
  std::chrono::microseconds CharacterTimes(std::uint32_t characters) const {
    return std::chrono::microseconds(std::uint64_t{characters} * 10'000'000u / baud_);
  }

  // Bytes that came in just before the hang-up still count.
  void TakeLast(std::uint8_t* out, std::uint32_t count, std::uint32_t& got) {
    while (got < count) {
      const ssize_t n = ::read(fd_, out + got, count - got);
      if (n <= 0) return;
      got += static_cast<std::uint32_t>(n);
    }
  }

  int fd_;
  bool haveRestore_;
  PortRestore restore_{};
  int endingAction_ = -1;
  bool hungUp_ = false;
  bool wrote_ = false;                                      // an answer may be on its way
  std::uint32_t baud_ = 0;                                  // as last set; 0 until then
  Clock::time_point lastWrite_ = Clock::time_point::min();  // when the last write was done
  Clock::time_point answerDue_ = Clock::time_point::min();  // min: none awaited
  CommTimeouts timeouts_{};
};

std::uint32_t OpenErrorCode(int code) {
  switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return kErrorFileNotFound;
    case EBUSY:
    case EWOULDBLOCK:
      return kErrorAccessDenied;
    default:
      return ErrnoCode(code);
  }
}

}  // namespace

std::unique_ptr<CommDevice> OpenTty(const std::string& path, std::uint32_t& error) {
  if (PortsBrokenOff()) {
    error = ErrnoCode(ECANCELED);
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = OpenErrorCode(errno);
    return nullptr;
  }
  // What is no tty is left as it was, with what it is instead: nothing is locked, set
  // or written on a file, a FIFO or another device a ports entry leads to.
  // (A tty that fails for another reason, EIO on a hung-up line, keeps its reason.)
  struct stat kind {};
  if (!::isatty(fd) && errno == ENOTTY && ::fstat(fd, &kind) == 0) {
    ::close(fd);
    error = S_ISREG(kind.st_mode)    ? kErrorNotTtyRegularFile
            : S_ISFIFO(kind.st_mode) ? kErrorNotTtyFifo
            : S_ISSOCK(kind.st_mode) ? kErrorNotTtySocket
                                     : kErrorNotTtyDevice;
    return nullptr;
  }
  // The lock keeps out every other opener, root included; TIOCEXCL also stops
  // programs that do not take it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    error = code == EWOULDBLOCK ? kErrorAccessDenied : OpenErrorCode(code);
    return nullptr;
  }
  // What not a tty has no settings to give back (and fails later, at GetCommState).
  PortRestore restore{};
  restore.fd = fd;
  const bool isTty = ::tcgetattr(fd, &restore.settings) == 0;
  struct stat device {};
  if (::fstat(fd, &device) == 0) {
    restore.device = device.st_rdev;
    restore.node = device.st_ino;
    restore.nodeChanged = device.st_ctim;
  }
  char opened[sizeof restore.path] = {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(self.c_str(), opened, sizeof opened);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof opened)
    std::memcpy(restore.path, opened, static_cast<std::size_t>(length));
#ifdef __linux__
  // A USB adapter otherwise holds each received packet back for its latency timer.
  serial_struct info{};
  restore.lowLatencySet =
      ::ioctl(fd, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY) == 0;
#endif
  auto tty = std::make_unique<TtyDevice>(fd, isTty ? &restore : nullptr);
  ::ioctl(fd, TIOCEXCL);
#ifdef __linux__
  if (restore.lowLatencySet) {
    info.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info);
  }
#endif
  error = 0;
  return tty;
}

}  // namespace platform::posix
