// A port as an RFC 2217 server on 127.0.0.1 (or the address --listen gives): one client
// at a time; a client that comes while another is connected is turned away, as from a
// port in use.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "qvsim/ports.h"
#include "qvsim/rfc2217_session.h"
#include "qvsim/signal_record.h"

namespace qvsim {
namespace {

class TcpPort : public PortServer, private ComPortSession::Handler {
 public:
  TcpPort(const PortPlan& plan, const BenchConfig& bench, RecordWriter& records)
      : PortServer(plan, bench, ExchangeStart::kReset, records),
        address_(bench.listenAddress),
        signals_(bench.recordDir, plan.name) {}
  ~TcpPort() override {
    if (client_ >= 0) close(client_);
    if (listen_ >= 0) close(listen_);
  }

  bool Setup(std::string& error) override {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(plan_.tcpPort));
    socklen_t len = sizeof addr;
    // A fixed port is taken again at once after a restart, past the previous run's
    // connections in TIME_WAIT.
    const int one = 1;
    if (listen_ < 0 || inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 ||
        (plan_.tcpPort != 0 &&
         setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 8) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      error = "cannot listen on " + address_ +
              (plan_.tcpPort != 0 ? ":" + std::to_string(plan_.tcpPort) : std::string()) + ": " +
              std::strerror(errno);
      return false;
    }
    const std::string temp = entryPath_ + ".new";
    {
      std::ofstream f(temp, std::ios::trunc);
      f << "rfc2217://" << address_ << ":" << ntohs(addr.sin_port) << "\n";
      if (!f) {
        error = "cannot write " + temp;
        return false;
      }
    }
    std::error_code ec;
    std::filesystem::rename(temp, entryPath_, ec);
    if (ec) {
      error = "cannot enter " + entryPath_ + ": " + ec.message();
      return false;
    }
    entryMade_ = true;
    return true;
  }

  bool Start(EventLoop& loop, std::string&) override {
    loop_ = &loop;
    loop.Watch(listen_, *this);
    return true;
  }

  void Readable(int fd) override {
    // The connected client first: its close comes before a new client's connect.
    if (client_ >= 0 && fd == client_) {
      while (client_ >= 0 && ReadClient()) {
      }
    }
    if (fd == listen_) Accept();
  }

  void Finish() override { DropClient(); }

  void Deliver() override {
    const Line::Output out = line_.Advance(NowMs());
    if (client_ < 0) return;
    std::string wire;
    for (std::uint8_t b : out.bytes) ComPortSession::AppendData(b, wire);
    // The new DSR goes out before the answers, so a client that waits for its answer
    // knows the modem lines by then.
    session_->AppendDsrChange(module_.Dsr(), wire);
    for (int tag : out.appliedTags)
      session_->AppendControlAnswer(static_cast<std::uint8_t>(tag), module_.Break(), module_.Dtr(),
                                    module_.Rts(), wire);
    Send(wire);
  }

 private:
  void Accept() {
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The previous client may have closed just before this one connected: its end of
    // stream is waiting behind whatever it sent last.
    while (client_ >= 0 && ReadClient()) {
    }
    if (client_ >= 0) {
      close(fd);
      return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    EnableReceiveStamps(fd);
    client_ = fd;
    loop_->Watch(client_, *this);
    session_ = std::make_unique<ComPortSession>(static_cast<ComPortSession::Handler&>(*this));
  }

  // True when bytes came (more may follow).
  bool ReadClient() {
    std::uint8_t buf[1024];
    const std::size_t size = signals_.Active() ? SignalRecord::kReceiveChunk : sizeof buf;
    const ssize_t n = ReceiveStamped(client_, buf, size, stampMs_);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      DropClient();
      return false;
    }
    if (n < 0) return false;
    now_ = NowMs();
    std::string reply;
    session_->FromClient(buf, static_cast<std::size_t>(n), reply);
    Send(reply);
    return true;
  }

  void DropClient() {
    if (client_ < 0) return;
    if (loop_ != nullptr) loop_->Unwatch(client_);
    close(client_);
    client_ = -1;
    session_.reset();
    line_.HostClosed();
  }

  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (client_ >= 0 && done < bytes.size()) {
      const ssize_t n = send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        DropClient();
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // ComPortSession::Handler
  void Data(std::uint8_t byte) override { line_.FromHost(byte, now_); }
  void Control(std::uint8_t value) override {
    signals_.Add(stampMs_, value);
    Signal signal = Signal::kNone;
    bool on = false;
    switch (value) {
      case 5:
      case 6:
        signal = Signal::kBreak;
        on = value == 5;
        break;
      case 8:
      case 9:
        signal = Signal::kDtr;
        on = value == 8;
        break;
      case 11:
      case 12:
        signal = Signal::kRts;
        on = value == 11;
        break;
      default:
        break;  // a question: answered in turn with the value then in effect
    }
    line_.SetSignal(signal, on, value, now_);
  }
  void Purge(std::uint8_t value) override {
    if (value & 1) line_.PurgeToHost();
    if (value & 2) line_.PurgeFromHost();
  }
  bool Dsr() const override { return module_.Dsr(); }

  std::string address_;
  EventLoop* loop_ = nullptr;
  int listen_ = -1, client_ = -1;
  double now_ = 0;
  double stampMs_ = 0;  // when the bytes being parsed reached the server
  SignalRecord signals_;
  std::unique_ptr<ComPortSession> session_;
};

}  // namespace

std::unique_ptr<PortServer> MakeTcpPort(const PortPlan& plan, const BenchConfig& bench,
                                        RecordWriter& records) {
  return std::make_unique<TcpPort>(plan, bench, records);
}

}  // namespace qvsim
