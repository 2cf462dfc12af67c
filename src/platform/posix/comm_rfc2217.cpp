// A network serial port (Telnet COM-PORT-OPTION, RFC 2217) as a comm device. The
// telnet stream is parsed inside the calls that read, so no thread is needed. Line
// changes are sent at once, never waiting for their answers, so that a pulse keeps its
// lengths on a slow network; the modem status waits for those answers instead.
//
// The line is as far away as the link and the server make it, and both are measured per
// connection: the round trip while negotiating, and the server's forwarding delay (the
// time it holds bytes from the line before it passes them on, as ser2net's chardelay) on
// every answer to data written. Reads wait that much longer than asked, and what was
// written before a reset has that long to come back before the reset's discard.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "comm/rfc2217_receiver.h"
#include "platform/posix/comm_posix.h"

namespace platform::posix {
namespace {

using namespace comm;

// The name lookup and the connect together.
constexpr int kConnectMs = 3000;
constexpr int kNegotiateMs = 3000;
constexpr int kAnswerMs = 1000;
// A write limit beyond this is taken as this, so that a deadline never overflows.
constexpr int kLongestWriteMs = 1000000;
// The round trip is the smallest of a few times from a command to its answer.
constexpr int kRoundTripSamples = 3;
// The forwarding delay starts as a scheduling allowance and grows to the largest a
// server showed on this connection, up to the most a server is known to hold bytes
// (ser2net up to 20 ms by default, and now and then near 100 ms).
constexpr int kForwardingStartMs = 2;
constexpr int kForwardingMostMs = 150;
// Neither time is the same twice: what was measured gets this share again, and at least
// the scheduling allowance, on top.
constexpr int kSpreadPercent = 25;
// What one wait for input takes from the socket at most, so that a server that never
// stops sending cannot hold a call past its time.
constexpr std::size_t kTakeInBudget = 16384;
// ClearCommError's flag for bytes lost to a full receive buffer.
constexpr std::uint32_t kCeRxOver = 0x0001;

using Receiver = Rfc2217Receiver;

enum : std::uint8_t {
  kSetDatasize = 2,
  kSetParity = 3,
  kSetStopsize = 4,
  kSetModemstateMask = 11,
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

int MillisSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class Rfc2217Device : public CommDevice {
 public:
  explicit Rfc2217Device(int fd) : fd_(fd) {}
  ~Rfc2217Device() override { ::close(fd_); }

  // Offers the options and waits, bounded, for the server to take COM-PORT-OPTION; then
  // measures the link's round trip.
  std::uint32_t Negotiate() {
    std::vector<std::uint8_t> offer;
    for (const std::uint8_t option : {Receiver::kBinary, Receiver::kSuppressGoAhead}) {
      Offer(offer, Receiver::kWill, option);
      Offer(offer, Receiver::kDo, option);
    }
    Offer(offer, Receiver::kWill, Receiver::kComPort);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(kNegotiateMs);
    if (!SendRaw(offer, deadline)) return ClosedError();
    while (!rx_.ComPortAgreed() && !rx_.ComPortRefused() && !closed_) {
      if (PollMillisLeft(deadline) == 0) return ErrnoCode(ETIMEDOUT);
      TakeIn(deadline);
    }
    if (closed_) return ClosedError();
    // A server that will not be a serial port.
    if (!rx_.ComPortAgreed()) return ErrnoCode(EPROTONOSUPPORT);
    const int agreedMs = MillisSince(start);
    // DSR must be reported for the loopback test; the other lines come along.
    Subnegotiate(kSetModemstateMask, {0xFF});
    roundTripMs_ = MeasureRoundTrip(deadline);
    if (roundTripMs_ < 0) roundTripMs_ = agreedMs;
    return closed_ ? ClosedError() : 0;
  }

  bool GetCommState(Dcb& dcb) override {
    if (closed_) return false;
    dcb = dcb_;
    return true;
  }

  bool SetCommState(const Dcb& dcb) override {
    dcb_ = dcb;
    const std::uint32_t baud = dcb.BaudRate;
    bool ok =
        Subnegotiate(Receiver::kSetBaudrate,
                     {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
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

  bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got,
                const Deadline& limit) override {
    got = 0;
    if (PortsBrokenOff()) return false;
    // The line is as far away as the link and the server make it.
    const auto deadline = ReadUntil(limit, static_cast<std::uint64_t>(ExtraReadMs()));
    // An answer not complete yet is slept for, as the tty read does, instead of waking
    // for each of the server's segments; only what is missing then is waited for.
    const auto due = std::exchange(answerDue_, Clock::time_point::min());
    const auto onLine = std::exchange(answerOnLine_, Clock::time_point::min());
    if (due > Clock::now() && limit.kind != Deadline::Kind::kNow) {
      SleepForLine(std::min(due, deadline));
    }
    TakeIn(Clock::now());
    bool progress = false;  // bytes came since the last sleep for the rest of a block
    const bool inOnWaking = rx_.Available() >= count;
    while (rx_.Available() < count && !closed_) {
      // Some of a block has come: the rest is on the line, one byte per character time.
      if (progress) {
        progress = false;
        const auto until =
            std::min(Clock::now() + CharacterTimes(count - rx_.Available()), deadline);
        if (until > Clock::now()) {
          AckReceived();
          SleepForLine(until);
          TakeIn(Clock::now());
          continue;
        }
      }
      // Past the deadline, one last look: a thread kept off the processor until then
      // must not miss bytes that arrived in time.
      const bool last = PollWait(deadline) == 0;
      const std::size_t before = rx_.Available();
      TakeIn(deadline);
      progress = rx_.Available() > before;
      if (last || PortsBrokenOff()) break;
    }
    if (onLine != Clock::time_point::min() && rx_.Available() >= count)
      LearnLag(onLine, inOnWaking);
    got = static_cast<std::uint32_t>(rx_.Take(static_cast<std::uint8_t*>(data), count));
    return got > 0 || !closed_;
  }

  // The answer's time on the line after the write, and how much later answers have been
  // coming in on this connection; not the margins a timeout adds, since a read that
  // finds bytes missing still waits for them.
  void AnswerDue(std::uint32_t characterTimes) override {
    if (lastWrite_.count == 0) return;
    answerOnLine_ = lastWrite_.at + CharacterTimes(characterTimes);
    answerDue_ = answerOnLine_ + answerLag_;
  }

  bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) override {
    answerDue_ = Clock::time_point::min();
    written = 0;
    if (PortsBrokenOff()) return false;
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> escaped;
    escaped.reserve(count + 8);
    for (std::uint32_t i = 0; i < count; ++i) {
      escaped.push_back(in[i]);
      if (in[i] == Receiver::kIac) escaped.push_back(Receiver::kIac);
    }
    auto deadline = WriteDeadline(timeouts_, count);
    const auto longest = Clock::now() + std::chrono::milliseconds(kLongestWriteMs);
    if (deadline != Clock::time_point::max() && deadline > longest) deadline = longest;
    TakeIn(Clock::now());
    const bool ok = SendRaw(escaped, deadline);
    written = ok ? count : 0;
    if (count > 0) {
      const auto now = Clock::now();
      // Until it is answered, what came back since is the start of this write's answer.
      lastWrite_ = Written{now, count, 0, !ok, true};
    }
    return ok;
  }

  // The discard before an exchange: a byte written before the reset (a slot's end byte)
  // is echoed from the far end of the link; its echo must be in before it is thrown
  // away, not greet the exchange after it.
  bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    WaitForAnswers();
    TakeIn(Clock::now());
    errors = rx_.TakeOverrun() ? kCeRxOver : 0;
    inQueue = static_cast<std::uint32_t>(rx_.Available());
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
  // server's answers to them, then takes in whatever else it has already sent. A server
  // that left a change unanswered once is not waited for again on this connection: it
  // gets only the time the link takes.
  bool GetCommModemStatus(std::uint32_t& status) override {
    const int waitMs = unanswered_ ? ExtraReadMs() : kAnswerMs + roundTripMs_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    const std::uint8_t answer = Receiver::kServerOffset + Receiver::kSetControl;
    while (rx_.Answers(answer) < controlsSent_ && !closed_) {
      if (PollMillisLeft(deadline) == 0) {
        unanswered_ = true;
        controlsSent_ = rx_.Answers(answer);
        break;
      }
      TakeIn(deadline);
    }
    TakeIn(Clock::now());
    status = rx_.ModemState() & (kMsCtsOn | kMsDsrOn | kMsRingOn | kMsRlsdOn);
    return !closed_;
  }

  int RoundTripMs() const { return roundTripMs_; }
  int ForwardingMs() const { return forwardingMs_; }

 private:
  struct Written {
    Clock::time_point at;
    std::uint32_t count = 0;
    std::size_t echoed = 0;  // line bytes received since
    bool answered = false;   // the first of them came: the delay was measured
    bool pending = false;    // not yet waited for by a line change or a discard
  };

  int ExtraReadMs() const {
    const int measured = roundTripMs_ + forwardingMs_;
    return measured + std::max(kForwardingStartMs, measured * kSpreadPercent / 100);
  }

  // A byte's time on the line at the settings last given (10 bits, as the line is set up
  // with 8N1), rounded up.
  int LineMs(std::uint32_t bytes) const {
    const std::uint32_t baud = dcb_.BaudRate > 0 ? dcb_.BaudRate : 9600;
    return static_cast<int>((static_cast<std::uint64_t>(bytes) * 10000 + baud - 1) / baud);
  }

  std::chrono::microseconds CharacterTimes(std::uint32_t characters) const {
    const std::uint32_t baud = dcb_.BaudRate > 0 ? dcb_.BaudRate : 9600;
    return std::chrono::microseconds(std::uint64_t{characters} * 10'000'000u / baud);
  }

  // How long after its line time an answer comes in (the link and the server): taken
  // from a read that had to wait for its answer, and let go of slowly while answers are
  // in when the read wakes, so that the sleep ends about when the answer is in. The
  // round trip measured while negotiating is no guide: hundreds of ports that open at
  // once measure their own crowd.
  void LearnLag(Clock::time_point onLine, bool inOnWaking) {
    if (inOnWaking) {
      answerLag_ -= answerLag_ / 8;
      return;
    }
    const auto lag = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - onLine);
    const std::chrono::microseconds most(std::int64_t{ExtraReadMs()} * 1000);
    answerLag_ = std::clamp(lag, std::chrono::microseconds(0), most);
  }

  // Until what was last written has come back (the board echoes every byte), or had the
  // round trip, the forwarding delay and its line time to do so. Once per write.
  void WaitForAnswers() {
    if (!lastWrite_.pending) return;
    lastWrite_.pending = false;
    const auto until =
        lastWrite_.at + std::chrono::milliseconds(ExtraReadMs() + LineMs(lastWrite_.count + 1));
    while (!closed_ && lastWrite_.echoed < lastWrite_.count && PollMillisLeft(until) > 0) {
      TakeIn(until);
    }
  }

  // Line bytes came in: the first after a write measures how long the server held them
  // beyond the link's round trip and their time on the line.
  void DataArrived(std::size_t bytes) {
    lastWrite_.echoed += bytes;
    if (lastWrite_.answered || lastWrite_.count == 0) return;
    lastWrite_.answered = true;
    const int held = MillisSince(lastWrite_.at) - roundTripMs_ - LineMs(1);
    forwardingMs_ = std::min(kForwardingMostMs, std::max(forwardingMs_, held));
  }

  std::uint32_t ClosedError() const { return ErrnoCode(lastErrno_ != 0 ? lastErrno_ : ECONNRESET); }

  void Offer(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
    out.insert(out.end(), {Receiver::kIac, verb, option});
    rx_.Offered(verb, option);
  }

  // The smallest time from a command (a baud-rate query) to its answer, or -1 when the
  // server answers none.
  int MeasureRoundTrip(Clock::time_point deadline) {
    const std::uint8_t answer = Receiver::kServerOffset + Receiver::kSetBaudrate;
    int best = -1;
    for (int i = 1; i < kRoundTripSamples && !closed_; ++i) {
      const std::uint64_t before = rx_.Answers(answer);
      const auto sent = Clock::now();
      const auto until = std::min(deadline, sent + std::chrono::milliseconds(kAnswerMs));
      if (!Subnegotiate(Receiver::kSetBaudrate, {0, 0, 0, 0})) break;
      while (rx_.Answers(answer) == before && !closed_ && PollMillisLeft(until) > 0) {
        TakeIn(until);
      }
      if (rx_.Answers(answer) == before) break;
      const int sample = MillisSince(sent);
      if (best < 0 || sample < best) best = sample;
    }
    return best;
  }

  bool Subnegotiate(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> out = {Receiver::kIac, Receiver::kSb, Receiver::kComPort, command};
    for (const std::uint8_t b : value) {
      out.push_back(b);
      if (b == Receiver::kIac) out.push_back(Receiver::kIac);
    }
    out.insert(out.end(), {Receiver::kIac, Receiver::kSe});
    return SendRaw(out, Clock::now() + std::chrono::milliseconds(kAnswerMs));
  }

  // A server is not bound to keep the order of data and line changes (ser2net sets a
  // break before it writes the byte that came just ahead of it): a line change after
  // data waits until that data has crossed the line, which its echo shows, or had the
  // time to. Only once per write: the changes of one pulse keep their spacing.
  bool Control(std::uint8_t value) {
    WaitForAnswers();
    ++controlsSent_;
    return Subnegotiate(Receiver::kSetControl, {value});
  }

  bool SendRaw(const std::vector<std::uint8_t>& bytes, Clock::time_point deadline) {
    if (closed_) return false;
    const bool limited = deadline != Clock::time_point::max();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        lastErrno_ = errno;
        closed_ = true;
        return false;
      }
      const int wait = limited ? PollMillisLeft(deadline) : -1;
      if (wait == 0) return false;
      pollfd p[2] = {{fd_, POLLOUT, 0}, {BreakOffFd(), POLLIN, 0}};
      if (::poll(p, 2, wait) < 0 && errno != EINTR) return false;
      if (p[1].revents != 0) return false;
    }
    return true;
  }

  // Reads what the server sent, waiting until `deadline` for the first of it, runs it
  // through the telnet parser and sends the replies it owes, all within the deadline.
  // What waits is taken without a poll (the socket does not block); only when nothing
  // does is the poll asked to wait, once, after what came has been acknowledged.
  void TakeIn(Clock::time_point deadline) {
    const bool limited = deadline != Clock::time_point::max();
    std::size_t taken = 0;
    bool waited = false;
    while (!closed_ && taken < kTakeInBudget) {
      // Broken off: the connection counts as gone, so that no wait goes on.
      if (PortsBrokenOff()) {
        closed_ = true;
        return;
      }
      std::uint8_t buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int wait = limited ? PollMillisLeft(deadline) : -1;
        if (taken > 0 || waited || wait == 0) return;
        waited = true;
        AckReceived();
        pollfd p[2] = {{fd_, POLLIN, 0}, {BreakOffFd(), POLLIN, 0}};
        int r = 0;
        do {
          r = ::poll(p, 2, limited ? PollMillisLeft(deadline) : -1);
        } while (r < 0 && errno == EINTR);
        if (r > 0 && p[1].revents != 0) closed_ = true;
        if (r <= 0 || closed_) return;
        continue;
      }
      if (n <= 0) {
        lastErrno_ = n < 0 ? errno : 0;
        closed_ = true;
        return;
      }
      unacknowledged_ = true;
      taken += static_cast<std::size_t>(n);
      const std::size_t before = rx_.Available();
      rx_.Feed(buffer, static_cast<std::size_t>(n));
      if (rx_.Available() > before) DataArrived(rx_.Available() - before);
      const std::vector<std::uint8_t> replies = rx_.TakeReplies();
      if (!replies.empty()) SendRaw(replies, limited ? deadline : Clock::now());
    }
  }

  // A server that leaves Nagle's algorithm on (ser2net does) holds each small send
  // until the previous one is acknowledged; a delayed acknowledgement (40 ms or more on
  // Linux) would hold a module's answer that long past its window. So before every wait
  // for more input, what came since the last wait is acknowledged at once; when nothing
  // is awaited the kernel may delay as it likes.
  void AckReceived() {
    if (!unacknowledged_) return;
    unacknowledged_ = false;
#ifdef TCP_QUICKACK
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
  }

  int fd_;
  CommTimeouts timeouts_{};
  Dcb dcb_{9600, 8, 0, 0, 0};
  Receiver rx_;
  bool closed_ = false;
  std::uint64_t controlsSent_ = 0;
  bool unanswered_ = false;
  int roundTripMs_ = 0;
  int forwardingMs_ = kForwardingStartMs;
  Written lastWrite_;
  Clock::time_point answerDue_ = Clock::time_point::min();     // min: none awaited
  Clock::time_point answerOnLine_ = Clock::time_point::min();  // its time on the line
  std::chrono::microseconds answerLag_{0};                     // see LearnLag
  bool unacknowledged_ = false;  // input came since the last acknowledgement asked for
  int lastErrno_ = 0;            // why the connection ended, when the system said
};

// A name lookup that may take no longer than until `deadline`: the system's resolver
// waits for a DNS server that does not answer for many seconds, so it runs on a thread
// of its own, which is left to end by itself once the time is up.
struct LookupState {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  int result = EAI_AGAIN;
  int error = 0;  // errno on the resolver's thread, for EAI_SYSTEM
  addrinfo* found = nullptr;
  ~LookupState() {
    if (found) ::freeaddrinfo(found);
  }
};

// getaddrinfo's result, or EAI_AGAIN with `timedOut` when the time ran out; `error` is
// errno as the thread that looked up left it (the reason of EAI_SYSTEM).
int LookUp(const std::string& host, const std::string& port, Clock::time_point deadline,
           addrinfo*& found, bool& timedOut, int& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  found = nullptr;
  timedOut = false;
  error = 0;
  // An address written as numbers needs no resolver, nor a thread.
  hints.ai_flags = AI_NUMERICHOST;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) return 0;
  hints.ai_flags = 0;
  auto state = std::make_shared<LookupState>();
  try {
    std::thread([state, host, port, hints] {
      addrinfo* result = nullptr;
      errno = 0;
      const int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
      const int reason = errno;
      const std::lock_guard<std::mutex> hold(state->lock);
      state->result = code;
      state->error = reason;
      state->found = result;
      state->done = true;
      state->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    errno = 0;
    const int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    error = errno;
    return code;
  }
  std::unique_lock<std::mutex> hold(state->lock);
  if (!state->finished.wait_until(hold, deadline, [&] { return state->done; })) {
    timedOut = true;
    return EAI_AGAIN;
  }
  found = state->found;
  state->found = nullptr;
  error = state->error;
  return state->result;
}

// The lookup and a non-blocking connect, together bounded by kConnectMs. Returns the
// socket or -1 with `error`: 2 for a name that names no host, else an application code
// with the system's reason (refused, unreachable, timed out).
int Connect(const std::string& host, const std::string& port, std::uint32_t& error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectMs);
  addrinfo* found = nullptr;
  bool timedOut = false;
  int lookupErrno = 0;
  const int looked = LookUp(host, port, deadline, found, timedOut, lookupErrno);
  if (looked != 0 || !found) {
    if (found) ::freeaddrinfo(found);
    error = timedOut               ? ErrnoCode(ETIMEDOUT)
            : looked == EAI_SYSTEM ? ErrnoCode(lookupErrno != 0 ? lookupErrno : EIO)
            : looked == EAI_AGAIN  ? ErrnoCode(EAGAIN)
            : looked == EAI_MEMORY ? ErrnoCode(ENOMEM)
                                   : kErrorFileNotFound;
    return -1;
  }
  error = ErrnoCode(ETIMEDOUT);
  int fd = -1;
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
    error = ErrnoCode(code);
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

int NetworkRoundTripMs(const CommDevice& device) {
  const auto* network = dynamic_cast<const Rfc2217Device*>(&device);
  return network ? network->RoundTripMs() : -1;
}

}  // namespace platform::posix
