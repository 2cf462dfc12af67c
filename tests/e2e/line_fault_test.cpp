// Line faults end to end, over a pty and an RFC 2217 port alike: what real lines do to
// the tool (a board that loses power, an adapter pulled, a server that goes away, a port
// far away, a pty another program holds, a name server that never answers). Every run
// has a time limit: a fault must end the job with its line and EOT, never hang it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/hostile_server.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Behaviour = HostileServer::Behaviour;
using Clock = std::chrono::steady_clock;

// Far beyond what any of these jobs takes when it ends as it should.
constexpr int kToolLimitMs = 60000;

const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";
const std::string kNone = "DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No";

std::string PortLine(const std::string& port, const std::string& rest) {
  return Inf("111-PORT=" + port + " " + rest);
}
std::string FoundC(bool network) {
  return std::string("DEVICE=Quorvatrine C VERSION=v1.1 LOOPBACK=") + (network ? "Yes" : "No") +
         " ECHO=Yes";
}
std::string CantOpen(const std::string& reason) {
  return "DEVICE=can't open port; " + reason + " VERSION=n/a LOOPBACK=n/a ECHO=n/a";
}

bool IsRoot() { return ::geteuid() == 0; }

// How a fault comes in the middle of a download.
enum class Fault {
  kKillSimulator,  // the board loses power: qvsim is killed, its pty or socket goes
  kHangUpSlave,    // the kernel hangs up the tty under the tool (TIOCVHANGUP)
  kServerCloses,   // the network server closes the connection
};

struct MidDownloadCase {
  const char* name;
  bool network;
  Fault fault;
  bool pipeMode;
};

void PrintTo(const MidDownloadCase& c, std::ostream* os) { *os << c.name; }

class LineFaults : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(DOWNLOADER_BIN, dir_.File("downloader"));
    fs::copy_file(PIPE_MASTER_BIN, dir_.File("master"));
    fs::create_directory(dir_.File("ports"));
  }
  void WriteImage(const std::vector<int>& packetCounts) {
    qv::ImagePlan plan;
    plan.model = 3;
    plan.product = "Quorvatrine C";
    for (std::size_t s = 0; s < packetCounts.size(); ++s)
      plan.slots.push_back(qv::GeneratedPackets(static_cast<int>(s), packetCounts[s]));
    plan_ = plan;
    const image::ObjectImage img = qv::BuildImage(plan);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }
  RunResult Run(const std::vector<std::string>& args, const std::string& portsDir,
                const std::vector<std::string>& before = {}, int limitMs = kToolLimitMs) {
    std::vector<std::string> argv = before;
    argv.push_back(dir_.File("downloader"));
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = "/";
    options.env["DOWNLOADER_PORTS"] = portsDir;
    options.timeoutMs = limitMs;
    const auto start = Clock::now();
    RunResult r = RunProgram(argv, options);
    std::printf(
        "[ time     ] %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    EXPECT_FALSE(r.timedOut) << "the tool did not end within its limit";
    return r;
  }
  void Entry(const std::string& name, const std::string& line) const {
    dir_.Write("ports/" + name, line + "\n");
  }
  std::string Ports() const { return dir_.File("ports"); }

  TempDir dir_;
  qv::ImagePlan plan_;
};

class MidDownload : public LineFaults, public testing::WithParamInterface<MidDownloadCase> {};

// Waits, bounded, until the module stored a few packets of slot 0: the download is under
// way.
bool DownloadUnderWay(const SimBench& bench) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (bench.HasRecord("COM1", 0) && bench.StoredPackets("COM1", 0).size() >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The line goes in the middle of slot 0: the slot fails with 025 at once and the job ends
// with its EOT, in pipe mode too, where the master program waits for it.
TEST_P(MidDownload, EndsTheJobWithACommunicationFailure) {
  const MidDownloadCase& c = GetParam();
  if (c.fault == Fault::kHangUpSlave && !SimBench::CanHangUp())
    GTEST_SKIP() << "TIOCVHANGUP needs root";
  WriteImage({64, 64});
  SimBench bench({std::string("COM1=C@1.1") + (c.network ? ",rfc2217" : "")});
  std::unique_ptr<HostileServer> relay;
  if (c.fault == Fault::kServerCloses) {
    // The scan's connection passes; the download's is cut after a few packets.
    relay = std::make_unique<HostileServer>(
        HostileServer::Script{Behaviour::kRelay, EntryPort(bench.PortsDir() + "/COM1"), 0, 2, 200});
    Entry("COM1", relay->Url());
  } else {
    Entry("COM1", c.network ? ReadAll(bench.PortsDir() + "/COM1")
                            : fs::read_symlink(bench.PortsDir() + "/COM1").string());
  }
  const std::vector<std::string> job = {"/NoPrompts", "/Com1", "img.obj"};
  if (c.pipeMode) {
    dir_.Write("pipe-script.txt",
               "send /NoPrompts /Com1 " + dir_.File("img.obj") + "\nawait\nclose\n");
  }
  RunResult r;
  std::thread tool([&] { r = c.pipeMode ? Run({"/Pipe", "master"}, Ports()) : Run(job, Ports()); });
  if (c.fault != Fault::kServerCloses) {
    const bool underWay = DownloadUnderWay(bench);
    EXPECT_TRUE(underWay);
    if (c.fault == Fault::kKillSimulator) {
      bench.Kill();
    } else {
      EXPECT_TRUE(bench.HangUp("COM1"));
    }
  }
  tool.join();
  std::string out = r.out;
  if (c.pipeMode) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir_.File("pipe-done")) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out = ReadAll(dir_.File("pipe-received.bin"));
    const std::string end = "<EOF>";
    if (out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0)
      out.resize(out.size() - end.size());
  }
  EXPECT_EQ(Visible(out), Visible(PortLine("COM1", FoundC(c.network)) +
                                  Evt("104-Downloading to COM1.") + Err(k025)));
  if (relay) {
    EXPECT_EQ(relay->Connections(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MidDownload,
    testing::Values(MidDownloadCase{"PtySimulatorKilled", false, Fault::kKillSimulator, false},
                    MidDownloadCase{"PtyHungUp", false, Fault::kHangUpSlave, false},
                    MidDownloadCase{"PtyHungUpInPipeMode", false, Fault::kHangUpSlave, true},
                    MidDownloadCase{"NetworkSimulatorKilled", true, Fault::kKillSimulator, false},
                    MidDownloadCase{"NetworkSimulatorKilledInPipeMode", true, Fault::kKillSimulator,
                                    true},
                    MidDownloadCase{"NetworkServerCloses", true, Fault::kServerCloses, false}),
    [](const testing::TestParamInfo<MidDownloadCase>& info) { return info.param.name; });

// A pty of the test's own, whose master side the test holds, as socat or a VM does.
struct HeldPty {
  HeldPty() {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~HeldPty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  HeldPty(const HeldPty&) = delete;
  HeldPty& operator=(const HeldPty&) = delete;
  int master = -1, slave = -1;
  std::string path;
};

// A pty whose master side closes in the middle of the scan (the first probe byte): the
// port reads as one that stops answering, at once.
TEST_F(LineFaults, PtyWhoseMasterClosesDuringTheScan) {
  WriteImage({2});
  HeldPty pty;
  ASSERT_FALSE(pty.path.empty());
  ::close(pty.slave);
  pty.slave = -1;
  Entry("COM1", pty.path);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      pollfd p{pty.master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t b = 0;
      if (::read(pty.master, &b, 1) == 1 && b == 0x65) break;
    }
    ::close(pty.master);
    pty.master = -1;
    closed = true;
  });
  const RunResult r = Run({"/NoPrompts", "/Com1", "img.obj"}, Ports());
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(Visible(r.out), Visible(PortLine("COM1", kNone) + Err("023-No Quorvatrine C found.")));
}

// What a held pty is left with after a run: the settings it had (115200 baud, line input)
// and no exclusive mode, so that a later open by any user succeeds; also when Ctrl+C ends
// the tool in the middle of a download.
TEST_F(LineFaults, HeldPtyGetsItsSettingsBackAndIsOpenToAll) {
  WriteImage({64, 64});
  SimBench bench({"COM1=C@1.1"});
  const std::string slave = fs::read_symlink(bench.PortsDir() + "/COM1").string();
  Entry("COM1", slave);
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "Ctrl+C" : "to its end");
    {
      const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(fd, 0);
      termios t{};
      ASSERT_EQ(::tcgetattr(fd, &t), 0);
      t.c_lflag |= ICANON | ECHO;
      cfsetispeed(&t, B115200);
      cfsetospeed(&t, B115200);
      ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
      ::close(fd);
    }
    // `timeout` sends SIGINT, as Ctrl+C does, well inside the download.
    const std::vector<std::string> before =
        interrupted ? std::vector<std::string>{"/usr/bin/timeout", "-s", "INT", "1.5"}
                    : std::vector<std::string>{};
    const RunResult r = Run({"/NoPrompts", "/Com1", "img.obj"}, Ports(), before);
    if (interrupted) {
      EXPECT_EQ(r.out.find("044-"), std::string::npos);
    } else {
      EXPECT_NE(r.out.find("044-Download successful!"), std::string::npos) << Visible(r.out);
    }
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = 1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    ::close(fd);
  }
  // As a user who is not root: the open the exclusive mode would refuse.
  if (IsRoot()) {
    ::chmod(slave.c_str(), 0666);
    const RunResult r = RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                    "--clear-groups", "/bin/sh", "-c", "exec 3<>" + slave});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// A network port far away: 150 and 300 ms each way. The end byte's echo is still on its
// way when the next slot's reset comes; the discard waits for it, and every slot is
// stored.
TEST_F(LineFaults, DistantNetworkPortStoresEverySlot) {
  WriteImage({2, 3});
  SimBench bench({"COM1=C@1.1,rfc2217"});
  for (const int delayMs : {150, 300}) {
    SCOPED_TRACE(delayMs);
    HostileServer relay({Behaviour::kRelay, EntryPort(bench.PortsDir() + "/COM1"), delayMs});
    Entry("COM1", relay.Url());
    const RunResult r = Run({"/NoPrompts", "/Com1", "img.obj"}, Ports());
    EXPECT_EQ(Visible(r.out),
              Visible(PortLine("COM1", FoundC(true)) + Evt("104-Downloading to COM1.") +
                      Evt("044-Download successful!")));
    for (std::size_t s = 0; s < plan_.slots.size(); ++s) {
      std::vector<std::vector<std::uint8_t>> want;
      for (const auto& p : plan_.slots[s]) want.emplace_back(p.begin(), p.end());
      EXPECT_EQ(bench.StoredPackets("COM1", static_cast<int>(s)), want) << "slot " << s;
    }
  }
}

// A UDP socket on port 53 of a loopback address that takes every question and answers
// none.
class SilentNameServer {
 public:
  explicit SilentNameServer(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~SilentNameServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Open faults of network ports say why: a server that is not there refuses, and a name
// whose name server never answers is given up within the connect limit (the system's
// resolver alone would take 10 s per open, and the download opens the port again). The
// name server is put in place for the tool alone, in a mount namespace of its own.
TEST_F(LineFaults, NetworkPortsThatCannotBeReached) {
  WriteImage({2});
  const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t size = sizeof a;
  ::getsockname(refusing, reinterpret_cast<sockaddr*>(&a), &size);
  Entry("COM1", "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  ::close(refusing);  // the port is free: nobody listens there
  const RunResult dead = Run({"/NoPrompts", "/Com1", "img.obj"}, Ports());
  EXPECT_EQ(Visible(dead.out), Visible(PortLine("COM1", CantOpen("Connection refused")) +
                                       Err("023-No Quorvatrine C found.")));

  if (!IsRoot()) GTEST_SKIP() << "a mount namespace for the name server needs root";
  SilentNameServer dns("127.0.0.53");
  if (!dns.ok()) GTEST_SKIP() << "port 53 of 127.0.0.53 is taken";
  dir_.Write("resolv.conf", "nameserver 127.0.0.53\n");
  dir_.Write("hosts", "127.0.0.1 localhost\n");
  Entry("COM1", "rfc2217://board.line-fault.test:2217");
  const std::string tool = dir_.File("downloader");
  const RunResult r =
      Run({"/NoPrompts", "/Com1", "img.obj"}, Ports(),
          {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
           "mount --bind \"$0\"/resolv.conf /etc/resolv.conf && mount --bind \"$0\"/hosts "
           "/etc/hosts && exec \"$@\"",
           dir_.path()},
          9000);
  EXPECT_EQ(Visible(r.out), Visible(PortLine("COM1", CantOpen("Connection timed out")) +
                                    Err("023-No Quorvatrine C found.")))
      << r.err;
}

}  // namespace
