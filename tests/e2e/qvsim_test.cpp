// The module simulator seen from outside: its ports opened the way the tool opens
// them (pty with lock and exclusive mode; RFC 2217 over TCP), and its RFC 2217 server
// checked with an independent client (python3-serial).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kWaitMs = 2000;  // "must arrive" limit, generous for a loaded machine

// Returns what has arrived once `count` bytes are there, the deadline passes, or the other end
// closes. A short result is an answer and not a failure: several tests ask for one byte more than
// they expect, with a short timeout, to show that nothing follows.
Bytes ReadFd(int fd, std::size_t count, int timeoutMs = kWaitMs) {
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < count) {
    // The limit is for the whole read, so each round waits just for what is left; bytes that
    // trickle in cannot extend it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    std::uint8_t buf[256];
    // Never takes more than `count` bytes in all, so whatever else has come in stays for the next
    // read.
    const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

void WriteFd(int fd, const Bytes& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The slave side of a bench pty, opened as the tool opens a port.
class PtyClient {
 public:
  // A constructor cannot use ASSERT, so a failed open or lock leaves fd_ at -1 and the test has to
  // check ok() before it sends anything.
  explicit PtyClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    // The lock turns away programs that ask for it too; TIOCEXCL makes the terminal refuse later
    // opens by users other than root.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 || ioctl(fd_, TIOCEXCL) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    // Without raw mode the terminal would hold input back until a newline and echo it to the
    // simulator by itself, and byte values such as 0x0D would be changed.
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~PtyClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends and collects what comes back (echo and answers).
  // The tool's reset pulse: on a pty, this pause is what starts a fresh exchange.
  Bytes Probe(std::uint8_t probe, std::size_t expect, int timeoutMs = kWaitMs) {
    usleep(60000);
    return Exchange({probe}, expect, timeoutMs);
  }
  // No pause here, so the bytes continue the exchange that Probe began. `expect` counts the echo
  // as well: a probe byte with a one-byte answer needs 2.
  Bytes Exchange(const Bytes& send, std::size_t expect, int timeoutMs = kWaitMs) {
    WriteFd(fd_, send);
    return ReadFd(fd_, expect, timeoutMs);
  }

 private:
  int fd_ = -1;
};

Bytes Packet(std::uint8_t first, std::uint8_t fill) {
  Bytes p(18, fill);
  p[0] = first;
  return p;
}
// The reply to an accepted packet: the 18 bytes echoed plus the status 00, which is why the tests
// read 19.
Bytes WithStatus(Bytes packet) {
  packet.push_back(0x00);
  return packet;
}

std::string Entry(const SimBench& bench, const std::string& port) {
  return bench.PortsDir() + "/" + port;
}

TEST(QvsimPty, ProbeExchangesOfEveryKind) {
  SimBench bench({"COM1=C@1.1", "COM2=B@1.0", "COM3=E@1.2/24", "COM4=none", "COM5=echo"});
  EXPECT_TRUE(std::filesystem::is_symlink(Entry(bench, "COM1")));
  {
    PtyClient c(Entry(bench, "COM1"));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.Probe(0x65, 2), (Bytes{0x65, 0x66}));
  }
  {
    PtyClient b(Entry(bench, "COM2"));
    ASSERT_TRUE(b.ok());
    // In the first three exchanges the answer and the byte sent add up to 0x100, as 51 and AF do;
    // the 00 is answered with 10. They have to follow without a pause, so just the first uses
    // Probe.
    EXPECT_EQ(b.Probe(0x51, 2), (Bytes{0x51, 0xAF}));
    EXPECT_EQ(b.Exchange({0x56}, 2), (Bytes{0x56, 0xAA}));
    EXPECT_EQ(b.Exchange({0x37}, 2), (Bytes{0x37, 0xC9}));
    EXPECT_EQ(b.Exchange({0x00}, 2), (Bytes{0x00, 0x10}));
  }
  {
    PtyClient e(Entry(bench, "COM3"));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.Probe(0x65, 2, 200), Bytes{0x65});  // another model's probe: echo only
  }
  {
    PtyClient e(Entry(bench, "COM3"));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.Probe(0x50, 2), (Bytes{0x50, 0x72}));
  }
  {
    PtyClient none(Entry(bench, "COM4")), plug(Entry(bench, "COM5"));
    ASSERT_TRUE(none.ok() && plug.ok());
    WriteFd(none.fd(), {0x65});
    EXPECT_TRUE(ReadFd(none.fd(), 1, 200).empty());
    EXPECT_EQ(plug.Exchange({0x65, 0xFF, 0x00}, 3), (Bytes{0x65, 0xFF, 0x00}));
  }
}

TEST(QvsimPty, SlotIsRecordedAndThePortOpensAgain) {
  // status=1.1=2 makes the second packet sent to slot 1 answer 02 instead of 00.
  SimBench bench({"COM2=D@1.0", "COM7=C@1.0,status=1.1=2"});
  const Bytes p1 = Packet(0x10, 0x01), p0 = Packet(0x00, 0x02);
  // Both rounds fill slot 3 with the same packets, and the check at the end still expects two
  // packets, not four.
  for (int round = 0; round < 2; ++round) {
    // Each round opens, locks and closes the port: it must open again each time.
    PtyClient d(Entry(bench, "COM2"));
    ASSERT_TRUE(d.ok()) << "round " << round;
    // Echo and answer have the same value here, so it takes the count of two to show that the
    // module answered.
    EXPECT_EQ(d.Probe(0x58, 2), (Bytes{0x58, 0x58}));
    EXPECT_EQ(d.Exchange({0x03}, 1), Bytes{0x03});
    EXPECT_EQ(d.Exchange(p1, 19), WithStatus(p1));
    EXPECT_EQ(d.Exchange(p0, 19), WithStatus(p0));
    // The end byte is echoed as every byte is.
    EXPECT_EQ(d.Exchange({0x00}, 1), Bytes{0x00});
  }
  {
    PtyClient c(Entry(bench, "COM7"));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.Probe(0x65, 2), (Bytes{0x65, 0x65}));
    EXPECT_EQ(c.Exchange({0x01}, 1), Bytes{0x01});
    EXPECT_EQ(c.Exchange(p1, 19), WithStatus(p1));
    Bytes failed = p0;
    failed.push_back(0x02);
    EXPECT_EQ(c.Exchange(p0, 19), failed);
    WriteFd(c.fd(), {0x00});
  }
  bench.Stop();
  EXPECT_EQ(bench.StoredPackets("COM2", 3), (std::vector<Bytes>{p1, p0}));
  // The packet answered with 02 is not in the record.
  EXPECT_EQ(bench.StoredPackets("COM7", 1), std::vector<Bytes>{p1});
  EXPECT_FALSE(bench.HasRecord("COM2", 0));
}

// More ports than serving threads, so that ports share one: each still keeps its own
// line time. Every echoed byte of a packet written to all at once comes no earlier
// than its time on the line (the byte in, then its echo out: 10 bits each way at 9600
// baud), however many other ports the thread served meanwhile.
TEST(QvsimPty, PortsSharingAServingThreadKeepTheirLineTime) {
  constexpr int kPorts = 9;
  constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
  std::vector<std::string> plans;
  for (int p = 1; p <= kPorts; ++p) plans.push_back("COM" + std::to_string(p) + "=echo");
  SimBench bench(plans);
  std::vector<std::unique_ptr<PtyClient>> clients;
  for (int p = 1; p <= kPorts; ++p) {
    clients.push_back(std::make_unique<PtyClient>(Entry(bench, "COM" + std::to_string(p))));
    ASSERT_TRUE(clients.back()->ok());
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Bytes packet = Packet(static_cast<std::uint8_t>(0x40 + round), 0x5A);
    const auto start = std::chrono::steady_clock::now();
    for (auto& c : clients) WriteFd(c->fd(), packet);
    std::vector<Bytes> got(kPorts);
    std::vector<std::vector<double>> at(kPorts);  // ms after the writes began
    const auto deadline = start + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      std::vector<pollfd> fds;
      for (int p = 0; p < kPorts; ++p)
        if (got[p].size() < packet.size()) fds.push_back({clients[p]->fd(), POLLIN, 0});
      if (fds.empty() || std::chrono::steady_clock::now() > deadline) break;
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      const double now =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      for (const pollfd& f : fds) {
        if ((f.revents & POLLIN) == 0) continue;
        int p = 0;
        while (clients[p]->fd() != f.fd) ++p;
        std::uint8_t buf[64];
        const ssize_t n = read(f.fd, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
          got[p].push_back(buf[i]);
          at[p].push_back(now);
        }
      }
    }
    for (int p = 0; p < kPorts; ++p) {
      SCOPED_TRACE("COM" + std::to_string(p + 1));
      EXPECT_EQ(got[p], packet);
      for (std::size_t k = 0; k < at[p].size(); ++k)
        EXPECT_GE(at[p][k], static_cast<double>(k + 2) * kByteMs - 0.05) << "byte " << k;
    }
    usleep(60000);
  }
}

TEST(QvsimBench, EntriesGoAwayOnSigtermRecordsStay) {
  SimBench bench({"COM1=C@1.0", "COM2=echo,rfc2217"}, {"--no-timing"});
  EXPECT_TRUE(std::filesystem::is_symlink(Entry(bench, "COM1")));
  std::ifstream f(Entry(bench, "COM2"));
  std::string url;
  std::getline(f, url);
  EXPECT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  {
    PtyClient c(Entry(bench, "COM1"));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.Probe(0x65, 2), (Bytes{0x65, 0x65}));
    // Slot 0 is chosen and then ended without a packet. That leaves a record with nothing in it,
    // which is why HasRecord is checked below as well as StoredPackets.
    EXPECT_EQ(c.Exchange({0x00}, 1), Bytes{0x00});
    WriteFd(c.fd(), {0x00});
  }
  bench.Stop();
  EXPECT_TRUE(std::filesystem::is_empty(bench.PortsDir()));
  EXPECT_TRUE(bench.HasRecord("COM1", 0));
  EXPECT_TRUE(bench.StoredPackets("COM1", 0).empty());
}

TEST(QvsimBench, BadArgumentsAreExplained) {
  TempDir dir;
  struct Case {
    std::string plan;
    std::string message;
  };
  const Case cases[] = {
      {"COM1=E@1.2", "/24 or /40"},
      // The names the tool can open: a longer one would stand for a port nobody reaches.
      {"COM1000=C@1.1", "'COM1000=C@1.1': port name COM1 to COM999 expected"},
      {"COM0=C@1.1", "'COM0=C@1.1': port name COM1 to COM999 expected"},
      {"LPT1=C@1.1", "'LPT1=C@1.1': port name COM1 to COM999 expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    const RunResult r = RunProgram({QVSIM_BIN, "--ports", dir.path(), c.plan});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: qvsim"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// --help is asked for, not a fault: the usage on standard output, exit 0, whatever else
// the line holds.
TEST(QvsimBench, HelpPrintsTheUsage) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"--ports", "/tmp", "--help"},
                                               {"COM1=E@1.2", "--help"}}) {
    std::vector<std::string> argv{QVSIM_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << args.back();
    EXPECT_EQ(r.out.rfind("usage: qvsim --ports DIR", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("OPTION :="), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// A bare RFC 2217 client, enough to drive the server by hand.
class NetClient {
 public:
  explicit NetClient(const std::string& entry) {
    std::ifstream f(entry);
    std::string url;
    std::getline(f, url);
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~NetClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Send(const Bytes& bytes) {
    // If the server has closed the connection, MSG_NOSIGNAL gives an error the test can report,
    // not a SIGPIPE that ends the test program.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  Bytes Read(std::size_t count, int timeoutMs = kWaitMs) { return ReadFd(fd_, count, timeoutMs); }
  // Sends one SET-CONTROL command of RFC 2217; the server confirms with the same value and the
  // command number plus 100, so 5 comes back as 105. Waiting for it keeps the steps of Reset in
  // order. Earlier replies must have been read, or they would be taken for the confirmation.
  void Control(std::uint8_t value) {
    Send({255, 250, 44, 5, value, 255, 240});
    EXPECT_EQ(Read(7), (Bytes{255, 250, 44, 105, value, 255, 240}));
  }
  void Reset() {
    Control(8);  // DTR on
    Control(5);  // break on
    Control(9);  // DTR off
    Control(6);  // break off
  }

 private:
  int fd_ = -1;
};

TEST(QvsimRfc2217, ResetStartsTheExchangeAndSlotIsRecorded) {
  SimBench bench({"COM3=F@1.3/24,rfc2217"});
  const Bytes packet = Packet(0xFF, 0xFF);
  Bytes escaped;
  // Telnet doubles each data byte 255, so this packet of 18 such bytes travels as 36.
  for (std::uint8_t b : packet) escaped.insert(escaped.end(), {b, b});
  {
    NetClient n(Entry(bench, "COM3"));
    ASSERT_TRUE(n.ok());
    n.Send({255, 251, 44});
    // Three bytes accept the COM port option and seven report the modem state, 00.
    EXPECT_EQ(n.Read(10), (Bytes{255, 253, 44, 255, 250, 44, 107, 0x00, 255, 240}));
    n.Send({0x49});
    EXPECT_EQ(n.Read(2, 200), Bytes{0x49});  // no reset yet: echo only
    n.Reset();
    n.Send({0x49});
    EXPECT_EQ(n.Read(2), (Bytes{0x49, 0x6C}));
    n.Send({0x06});
    EXPECT_EQ(n.Read(1), Bytes{0x06});
    n.Send(escaped);
    // The echo is escaped like the data sent, but the status 00 is not doubled: 37 bytes in all.
    Bytes back = escaped;
    back.push_back(0x00);
    EXPECT_EQ(n.Read(back.size()), back);
    n.Send({0x00});
  }
  {
    // A new client after the first one closed; the module waits for a reset again.
    NetClient n(Entry(bench, "COM3"));
    ASSERT_TRUE(n.ok());
    n.Send({255, 251, 44});
    // These ten bytes have to be read here, or Control would compare them with its confirmation.
    EXPECT_EQ(n.Read(10).size(), 10u);
    n.Reset();
    n.Send({0x49});
    EXPECT_EQ(n.Read(2), (Bytes{0x49, 0x6C}));
  }
  bench.Stop();
  EXPECT_EQ(bench.StoredPackets("COM3", 6), std::vector<Bytes>{packet});
}

TEST(QvsimRfc2217, IndependentClientSeesDsrFollowRtsAndEcho) {
  SimBench bench({"COM1=C@1.2,rfc2217", "COM2=C@1.2,rfc2217,nolink", "COM3=echo,rfc2217"});
  TempDir dir;
  // For each module the script prints whether DSR follows RTS, then the echo with `-` when no
  // second byte comes within 0.2 s, and after the reset pulse the echo and answer together. Last
  // it sends ff 00 ff fe to the echo plug: telnet needs each ff doubled both ways, so getting the
  // same four bytes back checks the escaping.
  dir.Write("client.py", R"(import sys, time, serial
def url(name):
    with open(name) as f:
        return f.readline().strip()
def dsr_follows(s):
    s.rts = False; time.sleep(0.01); low = s.dsr
    s.rts = True; time.sleep(0.01); high = s.dsr
    s.rts = False
    return (not low) and high
for name in sys.argv[1:3]:
    s = serial.serial_for_url(url(name), timeout=2)
    print("link" if dsr_follows(s) else "nolink")
    s.write(b"\x65")
    echo = s.read(1).hex()
    s.timeout = 0.2
    print(echo, s.read(1).hex() or "-")
    s.timeout = 2
    s.dtr = True; s.break_condition = True; time.sleep(0.002)
    s.dtr = False; time.sleep(0.05); s.break_condition = False; time.sleep(0.002)
    s.reset_input_buffer()
    s.write(b"\x65")
    print(s.read(2).hex())
    s.close()
s = serial.serial_for_url(url(sys.argv[3]), timeout=2)
s.write(b"\xff\x00\xff\xfe")
print(s.read(4).hex())
s.close()
)");
  const RunResult r = RunProgram({"/usr/bin/python3", dir.File("client.py"), Entry(bench, "COM1"),
                                  Entry(bench, "COM2"), Entry(bench, "COM3")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Before the reset only the echo comes back; after it the module answers.
  EXPECT_EQ(r.out, "link\n65 -\n6567\nnolink\n65 -\n6567\nff00fffe\n") << r.err;
}

}  // namespace
