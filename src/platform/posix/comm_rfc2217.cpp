// A network serial port (Telnet COM-PORT-OPTION, RFC 2217) as a comm device. The
// telnet stream is parsed inside the calls that read, so no thread is needed. Line
// changes are sent at once, never waiting for their answers, so that a pulse keeps its
// lengths on a slow network; the modem status waits for those answers instead.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include "platform/posix/comm_posix.h"

namespace serial::posix {
namespace {

constexpr int kConnectMs = 3000;
constexpr int kNegotiateMs = 3000;
constexpr int kAnswerMs = 1000;

enum : std::uint8_t {
  kSe = 240,
  kSb = 250,
  kWill = 251,
  kWont = 252,
  kDo = 253,
  kDont = 254,
  kIac = 255,
};
enum : std::uint8_t { kBinary = 0, kSuppressGoAhead = 3, kComPort = 44 };
enum : std::uint8_t {
  kSetBaudrate = 1,
  kSetDatasize = 2,
  kSetParity = 3,
  kSetStopsize = 4,
  kSetControl = 5,
  kNotifyModemstate = 7,
  kSetModemstateMask = 11,
  kServerOffset = 100,
};
enum : std::uint8_t {
  kNoFlowControl = 1,
  kBreakOn = 5,
  kBreakOff = 6,
  kDtrOn = 8,
  kDtrOff = 9,
  kRtsOn = 11,
  kRtsOff = 12,
};

bool Wanted(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

class Rfc2217Device : public CommDevice {
 public:
  explicit Rfc2217Device(int fd) : fd_(fd) {}
  ~Rfc2217Device() override { ::close(fd_); }

  // Offers the options and waits, bounded, for the server to take COM-PORT-OPTION.
  std::uint32_t Negotiate() {
    std::vector<std::uint8_t> offer;
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
      Option(offer, kWill, option);
      Option(offer, kDo, option);
    }
    Option(offer, kWill, kComPort);
    if (!SendRaw(offer)) return kErrorFileNotFound;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kNegotiateMs);
    while (!comPortAgreed_ && !comPortRefused_ && !closed_) {
      const int wait = PollMillisLeft(deadline);
      if (wait == 0) return ETIMEDOUT;
      TakeIn(wait);
    }
    if (!comPortAgreed_) return kErrorFileNotFound;
    // DSR must be reported for the loopback test; the other lines come along.
    Subnegotiate(kSetModemstateMask, {0xFF});
    return 0;
  }

  bool GetCommState(Dcb& dcb) override {
    if (closed_) return false;
    dcb = dcb_;
    return true;
  }

  bool SetCommState(const Dcb& dcb) override {
    dcb_ = dcb;
    const std::uint32_t baud = dcb.BaudRate;
    bool ok = Subnegotiate(
        kSetBaudrate, {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                       static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    ok = Subnegotiate(kSetDatasize, {dcb.ByteSize}) && ok;
    const std::uint8_t parity = dcb.Parity == 0 ? 1 : dcb.Parity == 1 ? 2 : dcb.Parity == 2 ? 3 : 1;
    ok = Subnegotiate(kSetParity, {parity}) && ok;
    ok = Subnegotiate(kSetStopsize, {static_cast<std::uint8_t>(dcb.StopBits == 2 ? 2 : 1)}) && ok;
    return Control(kNoFlowControl) && ok;
  }

  bool SetCommTimeouts(const CommTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got) override {
    const CommTimeouts& t = timeouts_;
    const bool immediate = t.ReadIntervalTimeout == kMaxDword &&
                           t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const std::uint64_t total = static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * count +
                                t.ReadTotalTimeoutConstant;
    const bool limited = immediate || total > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(immediate ? 0 : total);
    TakeIn(0);
    while (input_.size() < count && !closed_) {
      const int wait = limited ? PollMillisLeft(deadline) : -1;
      // Past the deadline, one last look: a thread kept off the processor until then
      // must not miss bytes that arrived in time.
      TakeIn(wait);
      if (wait == 0) break;
    }
    got = static_cast<std::uint32_t>(input_.size() < count ? input_.size() : count);
    auto* out = static_cast<std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < got; ++i) {
      out[i] = input_.front();
      input_.pop_front();
    }
    return got > 0 || !closed_;
  }

  bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) override {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> escaped;
    escaped.reserve(count + 8);
    for (std::uint32_t i = 0; i < count; ++i) {
      escaped.push_back(in[i]);
      if (in[i] == kIac) escaped.push_back(kIac);
    }
    const std::uint64_t total =
        static_cast<std::uint64_t>(timeouts_.WriteTotalTimeoutMultiplier) * count +
        timeouts_.WriteTotalTimeoutConstant;
    const bool ok =
        SendRaw(escaped, total > 0 ? static_cast<int>(total > 1000000 ? 1000000 : total) : -1);
    written = ok ? count : 0;
    return ok;
  }

  bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    errors = 0;
    TakeIn(0);
    inQueue = static_cast<std::uint32_t>(input_.size());
    return !closed_ || inQueue > 0;
  }

  bool EscapeCommFunction(std::uint32_t function) override {
    switch (function) {
      case kSetBreak:
        return Control(kBreakOn);
      case kClrBreak:
        return Control(kBreakOff);
      case kSetDtr:
        return Control(kDtrOn);
      case kClrDtr:
        return Control(kDtrOff);
      case kSetRts:
        return Control(kRtsOn);
      case kClrRts:
        return Control(kRtsOff);
      default:
        return false;
    }
  }

  // The lines as they are after every change sent so far: waits, bounded, for the
  // server's answers to them, then takes in whatever else it has already sent.
  bool GetCommModemStatus(std::uint32_t& status) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
    while (controlsAnswered_ < controlsSent_ && !closed_) {
      const int wait = PollMillisLeft(deadline);
      if (wait == 0) {
        // A server that does not answer is not waited for again.
        controlsAnswered_ = controlsSent_;
        break;
      }
      TakeIn(wait);
    }
    TakeIn(0);
    status = modemState_ & (kMsCtsOn | kMsDsrOn | kMsRingOn | kMsRlsdOn);
    return !closed_;
  }

 private:
  static void Option(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
    out.insert(out.end(), {kIac, verb, option});
  }

  bool Subnegotiate(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> out = {kIac, kSb, kComPort, command};
    for (const std::uint8_t b : value) {
      out.push_back(b);
      if (b == kIac) out.push_back(kIac);
    }
    out.insert(out.end(), {kIac, kSe});
    return SendRaw(out);
  }

  bool Control(std::uint8_t value) {
    ++controlsSent_;
    return Subnegotiate(kSetControl, {value});
  }

  bool SendRaw(const std::vector<std::uint8_t>& bytes, int timeoutMs = kAnswerMs) {
    if (closed_) return false;
    const bool limited = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        closed_ = true;
        return false;
      }
      const int wait = limited ? PollMillisLeft(deadline) : -1;
      if (wait == 0) return false;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
    }
    return true;
  }

  // Reads what the server sent, waiting up to `waitMs` for the first of it, and runs
  // it through the telnet parser.
  void TakeIn(int waitMs) {
    bool first = true;
    while (!closed_) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, first ? waitMs : 0);
      first = false;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      std::uint8_t buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) {
        closed_ = true;
        return;
      }
      for (ssize_t i = 0; i < n; ++i) Parse(buffer[i]);
    }
  }

  void Parse(std::uint8_t b) {
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          input_.push_back(b);
        }
        return;
      case State::Iac:
        state_ = State::Data;
        if (b == kIac) {
          input_.push_back(b);
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::Sub;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::Verb;
        }
        return;
      case State::Verb:
        state_ = State::Data;
        Negotiation(verb_, b);
        return;
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else {
          sub_.push_back(b);
        }
        return;
      case State::SubIac:
        if (b == kIac) {
          sub_.push_back(b);
          state_ = State::Sub;
        } else {
          state_ = State::Data;
          if (b == kSe) Subnegotiation();
        }
        return;
    }
  }

  // Agrees to what the port needs, refuses everything else, and never answers a
  // request that only confirms the state already agreed (so no negotiation loops).
  void Negotiation(std::uint8_t verb, std::uint8_t option) {
    std::vector<std::uint8_t> reply;
    switch (verb) {
      case kDo:
        if (option == kComPort) comPortAgreed_ = true;
        if (Wanted(option)) {
          if (!we_[option]) Option(reply, kWill, option);
          we_[option] = true;
        } else {
          Option(reply, kWont, option);
        }
        break;
      case kWill:
        if (option == kComPort) comPortAgreed_ = true;
        if (Wanted(option)) {
          if (!they_[option]) Option(reply, kDo, option);
          they_[option] = true;
        } else {
          Option(reply, kDont, option);
        }
        break;
      case kDont:
        if (option == kComPort && !comPortAgreed_) comPortRefused_ = true;
        if (we_[option]) Option(reply, kWont, option);
        we_[option] = false;
        break;
      case kWont:
        if (they_[option]) Option(reply, kDont, option);
        they_[option] = false;
        break;
      default:
        break;
    }
    if (!reply.empty()) SendRaw(reply);
  }

  void Subnegotiation() {
    if (sub_.size() < 2 || sub_[0] != kComPort) return;
    const std::uint8_t command = sub_[1];
    if (command == kServerOffset + kSetControl) {
      if (controlsAnswered_ < controlsSent_) ++controlsAnswered_;
    } else if (command == kServerOffset + kNotifyModemstate && sub_.size() >= 3) {
      modemState_ = sub_[2];
    }
  }

  enum class State { Data, Iac, Verb, Sub, SubIac };

  int fd_;
  CommTimeouts timeouts_{};
  Dcb dcb_{9600, 8, 0, 0, 0};
  std::deque<std::uint8_t> input_;
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::vector<std::uint8_t> sub_;
  bool we_[256] = {};
  bool they_[256] = {};
  bool comPortAgreed_ = false;
  bool comPortRefused_ = false;
  bool closed_ = false;
  std::uint64_t controlsSent_ = 0;
  std::uint64_t controlsAnswered_ = 0;
  std::uint8_t modemState_ = 0;
};

// A non-blocking connect bounded by kConnectMs. Returns the socket or -1 with `error`.
int Connect(const std::string& host, const std::string& port, std::uint32_t& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    error = kErrorFileNotFound;
    return -1;
  }
  error = kErrorFileNotFound;
  int fd = -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectMs);
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    const int s =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    int result = ::connect(s, a->ai_addr, a->ai_addrlen);
    int code = result == 0 ? 0 : errno;
    if (code == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      const int r = ::poll(&p, 1, PollMillisLeft(deadline));
      if (r > 0) {
        socklen_t size = sizeof code;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &code, &size);
      } else {
        code = ETIMEDOUT;
      }
    }
    if (code == 0) {
      fd = s;
      break;
    }
    ::close(s);
    error = code == ECONNREFUSED || code == EHOSTUNREACH || code == ENETUNREACH
                ? kErrorFileNotFound
                : static_cast<std::uint32_t>(code);
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    // Each line change must leave at once, not wait to be sent with the next.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace

std::unique_ptr<CommDevice> OpenRfc2217(const std::string& host, const std::string& port,
                                        std::uint32_t& error) {
  const int fd = Connect(host, port, error);
  if (fd < 0) return nullptr;
  auto device = std::make_unique<Rfc2217Device>(fd);
  error = device->Negotiate();
  if (error != 0) return nullptr;
  return device;
}

}  // namespace serial::posix
