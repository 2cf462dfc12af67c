/*
 * A TCP server on the loopback interface that misbehaves towards its clients as a script directs.
 * One acceptor thread gives each connection a thread of its own, which either relays to an
 * upstream port (Relay) or plays the server itself (Serve), then closes the client socket. The
 * loops of these threads end through Stopping(), which combines the stop flag with a deadline
 * fixed at construction. Destruction sets the flag, then joins the acceptor before the connection
 * threads. EntryPort stands apart and takes a port number from a file's first line.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>

#include "support/hostile_server.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

enum : std::uint8_t { kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254 };
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kComPort = 44;

// Sends what the socket takes at once; false when the client has gone.
bool SendSome(int fd, const std::uint8_t* data, std::size_t count, std::size_t& sent) {
  sent = 0;
  // MSG_NOSIGNAL turns a send to a closed peer into an error return; a SIGPIPE would end the whole
  // test process.
  const ssize_t n = ::send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) sent = static_cast<std::size_t>(n);
  return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// False means the client has gone or the deadline has passed, and part of the bytes may have been
// sent by then.
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes, Clock::time_point deadline) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (Clock::now() >= deadline) return false;
    std::size_t sent = 0;
    if (!SendSome(fd, bytes.data() + at, bytes.size() - at, sent)) return false;
    at += sent;
    if (sent == 0) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
  return true;
}

// Reads what waits, up to `ms`; false when the peer has closed.
bool Receive(int fd, std::vector<std::uint8_t>& into, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A timeout counts as still open, so true does not mean that bytes arrived.
  if (::poll(&p, 1, ms) <= 0) return true;
  std::uint8_t buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  into.insert(into.end(), buffer, buffer + n);
  return true;
}

}  // namespace

HostileServer::HostileServer(const Script& script) : script_(script) {
  end_ = Clock::now() + std::chrono::milliseconds(script.timeLimitMs);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the kernel choose a free one; getsockname below reads back which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 8) != 0) {
    return;
  }
  socklen_t size = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

HostileServer::~HostileServer() {
  {
    // Set under the lock so that a Relay thread between testing its condition and going to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> hold(upstreamLock_);
    stop_ = true;
  }
  upstreamFree_.notify_all();
  // The acceptor goes first: once it has ended, threads_ can no longer grow while it is being
  // joined.
  if (acceptor_.joinable()) acceptor_.join();
  std::lock_guard<std::mutex> hold(lock_);
  for (std::thread& t : threads_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

bool HostileServer::Stopping() const { return stop_ || Clock::now() >= end_; }

void HostileServer::Accept() {
  while (!Stopping()) {
    pollfd p{listener_, POLLIN, 0};
    // The short timeout brings the loop back to Stopping() even when no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int number = ++connections_;
    std::lock_guard<std::mutex> hold(lock_);
    threads_.emplace_back([this, client, number] {
      if (script_.behaviour == Behaviour::kRelay) {
        Relay(client, number);
      } else {
        Serve(client, number);
      }
      ::close(client);
    });
  }
}

void HostileServer::Serve(int client, int) {
  std::vector<std::uint8_t> opening;
  std::vector<std::uint8_t> endless;
  switch (script_.behaviour) {
    case Behaviour::kEndlessSubnegotiation:
      // Opens a subnegotiation that is never ended: only 'x' bytes follow.
      opening = {kIac, kDo, kComPort, kIac, kSb, kComPort, 107};
      endless.assign(4096, 'x');
      break;
    case Behaviour::kIacStorm:
      opening = {kIac, kDo, kComPort};
      endless.assign(4096, kIac);
      break;
    case Behaviour::kDataFlood:
      opening = {kIac, kDo, kComPort};
      endless.assign(4096, 'U');
      break;
    default:
      break;
  }
  if (!opening.empty() && !SendAll(client, opening, end_)) return;
  std::vector<std::uint8_t> in;
  // Kept across passes so that a command split between reads is still answered. With 255, 251
  // received the loop below waits; when 44 follows, the reply is 255, 254, 44.
  std::size_t at = 0;
  while (!Stopping()) {
    if (!endless.empty()) {
      std::size_t sent = 0;
      if (!SendSome(client, endless.data(), endless.size(), sent)) return;
      sent_ += sent;
    }
    if (!Receive(client, in, endless.empty() ? 20 : 0)) return;
    if (script_.behaviour != Behaviour::kRefusing) {
      // Input is dropped unread here, so a long flood does not make the buffer grow.
      in.clear();
      if (!endless.empty()) {
        pollfd p{client, POLLOUT, 0};
        ::poll(&p, 1, 10);
      }
      continue;
    }
    // Every offer and request refused.
    std::vector<std::uint8_t> reply;
    for (; at + 2 < in.size(); ++at) {
      if (in[at] != kIac) continue;
      const std::uint8_t verb = in[at + 1];
      // WILL is answered by DONT and DO by WONT; WONT and DONT get no answer, as a reply to a
      // refusal could go back and forth without end.
      if (verb == kWill) reply.insert(reply.end(), {kIac, kDont, in[at + 2]});
      if (verb == kDo) reply.insert(reply.end(), {kIac, kWont, in[at + 2]});
    }
    if (!reply.empty() && !SendAll(client, reply, end_)) return;
  }
}

// Both directions, each byte held for the delay; the connection numbered
// closeConnection is cut once closeAfterBytes came from the client.
void HostileServer::Relay(int client, int number) {
  {
    // The previous relayed connection may still be closing its upstream: qvsim would
    // take a connect that overtakes that close for a second client and refuse it.
    std::unique_lock<std::mutex> hold(upstreamLock_);
    // Also gives up when the server stops or the deadline passes, without having claimed the
    // upstream.
    if (!upstreamFree_.wait_until(hold, end_, [this] { return !upstreamBusy_ || stop_; }) || stop_)
      return;
    upstreamBusy_ = true;
  }
  // Frees the upstream on every way out. The paths below close the upstream socket before they
  // return, so the next relay connects only after that close.
  struct Release {
    HostileServer& server;
    ~Release() {
      {
        std::lock_guard<std::mutex> hold(server.upstreamLock_);
        server.upstreamBusy_ = false;
      }
      server.upstreamFree_.notify_all();
    }
  } const release{*this};
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(script_.upstreamPort));
  if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (upstream >= 0) ::close(upstream);
    return;
  }
  int one = 1;
  ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct Chunk {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
  };
  struct Direction {
    int from, to;
    std::deque<Chunk> queue;
  };
  Direction ways[2] = {{client, upstream, {}}, {upstream, client, {}}};
  std::size_t fromClient = 0;
  // A closeAfterBytes of 0 turns the cut off.
  const bool cut = script_.closeConnection == number && script_.closeAfterBytes > 0;
  const auto delay = std::chrono::milliseconds(script_.delayMs);
  while (!Stopping()) {
    pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    int wait = 20;
    for (const Direction& d : ways) {
      if (d.queue.empty()) continue;
      // Rounded up, since 0.4 ms cut down to 0 would make poll return at once and the loop spin
      // until the chunk is due. 7.2 ms left gives a wait of 8, and an overdue chunk gives 0.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(d.queue.front().due - Clock::now()).count();
      wait = std::min<int>(wait, left < 0 ? 0 : static_cast<int>(left));
    }
    ::poll(p, 2, wait);
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error are read too, so that recv reports the end of the connection.
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      std::uint8_t buffer[4096];
      const ssize_t n = ::recv(ways[i].from, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ::close(upstream);
        return;
      }
      if (n < 0) continue;
      // The delay is the same for all chunks, so each queue is in order of due time and looking at
      // its front is enough.
      ways[i].queue.push_back({Clock::now() + delay, {buffer, buffer + n}});
      if (i == 0) fromClient += static_cast<std::size_t>(n);
    }
    for (Direction& d : ways) {
      while (!d.queue.empty() && d.queue.front().due <= Clock::now()) {
        if (!SendAll(d.to, d.queue.front().bytes, end_)) {
          ::close(upstream);
          return;
        }
        if (d.to == client) sent_ += d.queue.front().bytes.size();
        d.queue.pop_front();
      }
    }
    // Counted by whole reads, so the cut can come late: with a limit of 10, reads of 6 and 8 bytes
    // cut at 14. Chunks still held for their delay are dropped.
    if (cut && fromClient >= script_.closeAfterBytes) break;
  }
  ::close(upstream);
}

int EntryPort(const std::string& entryPath) {
  std::ifstream file(entryPath);
  std::string line;
  std::getline(file, line);
  // The last colon counts, so "host:4000" gives 4000. A missing file or a line without a colon
  // gives 0.
  const std::size_t colon = line.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

}  // namespace testing_support
