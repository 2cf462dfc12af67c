// Whatever ends the station, every port is given back: the settings it had and open to
// everyone. The test holds each pty with settings of its own, as socat or a VM holds the
// other side of a port, echo on among them: settings restored before the module's last
// answer is in would bounce that answer back into the module, which would store it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"
#include "support/text_lines.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Packets = std::vector<std::vector<std::uint8_t>>;

// How the station is ended, and what that end must do.
enum class End {
  kFinish,  // the downloads under way finish: every module stored, every record written
  kAtOnce,  // they are broken off: reported as interrupted, on record as such
};

struct EndingCase {
  const char* name;
  bool watch;
  int ports;
  std::vector<int> signals;  // sent once every module is under way, 200 ms apart
  End end;
};

const EndingCase kEndings[] = {
    {"ToItsEnd", false, 32, {}, End::kFinish},
    {"CtrlC", false, 32, {SIGINT}, End::kFinish},
    {"TwoCtrlC", false, 32, {SIGINT, SIGINT}, End::kAtOnce},
    {"TwoCtrlCWatching", true, 40, {SIGINT, SIGINT}, End::kAtOnce},
    {"Sigterm", false, 32, {SIGTERM}, End::kFinish},
    {"TwoSigterms", false, 32, {SIGTERM, SIGTERM}, End::kAtOnce},
    {"SighupWatching", true, 40, {SIGHUP}, End::kFinish},
    {"SighupAfterCtrlC", false, 32, {SIGINT, SIGHUP}, End::kAtOnce},
    {"Sigquit", false, 40, {SIGQUIT}, End::kAtOnce},
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

std::string Port(int n) { return "COM" + std::to_string(n); }

// Settings of its own for the n-th pty: a speed of its own, line input, echo.
termios OwnSettings(termios t, int n) {
  static const speed_t kSpeeds[] = {B115200, B57600, B38400, B19200, B4800, B2400, B1200, B300};
  cfsetispeed(&t, kSpeeds[n % 8]);
  cfsetospeed(&t, kSpeeds[n % 8]);
  t.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_cc[VMIN] = static_cast<cc_t>(1 + n % 5);
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pty of the bench, held open by the test with its own settings.
struct HeldPty {
  std::string port;
  std::string path;
  int fd = -1;
  termios settings{};
  ~HeldPty() {
    if (fd >= 0) ::close(fd);
  }
};

class StationPorts : public testing::Test {
 protected:
  void WriteImage(const std::vector<int>& packetCounts) {
    plan_ = qv::ImagePlan{};
    plan_.model = 3;
    plan_.product = "Quorvatrine C";
    for (std::size_t s = 0; s < packetCounts.size(); ++s)
      plan_.slots.push_back(qv::GeneratedPackets(static_cast<int>(s), packetCounts[s]));
    const image::ObjectImage img = qv::BuildImage(plan_);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }
  Packets Expected(int slot) const {
    Packets out;
    for (const auto& p : plan_.slots[static_cast<std::size_t>(slot)])
      out.emplace_back(p.begin(), p.end());
    return out;
  }
  void Hold(const SimBench& bench, int ports) {
    for (int n = 1; n <= ports; ++n) {
      auto held = std::make_unique<HeldPty>();
      held->port = Port(n);
      held->path = fs::read_symlink(bench.PortsDir() + "/" + held->port).string();
      held->fd = ::open(held->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      ASSERT_GE(held->fd, 0) << held->path;
      termios t{};
      ASSERT_EQ(::tcgetattr(held->fd, &t), 0);
      held->settings = OwnSettings(t, n);
      ASSERT_EQ(::tcsetattr(held->fd, TCSANOW, &held->settings), 0);
      ASSERT_EQ(::tcgetattr(held->fd, &held->settings), 0);
      held_.push_back(std::move(held));
    }
  }
  // Its settings back, and no exclusive mode (which would refuse every later open by a
  // user who is not root with EBUSY).
  static void ExpectGivenBack(int fd, const HeldPty& held) {
    int exclusive = -1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0) << held.port;
    EXPECT_EQ(exclusive, 0) << held.port << " is still exclusive";
    termios now{};
    ASSERT_EQ(::tcgetattr(fd, &now), 0) << held.port;
    EXPECT_TRUE(SameSettings(now, held.settings)) << held.port << " lost its settings";
  }
  // Once a module has stored a slot it stores nothing more: no bounced byte made junk.
  void ExpectNoJunk(const SimBench& bench, const std::string& port) const {
    for (int slot = 0; slot < static_cast<int>(plan_.slots.size()); ++slot) {
      const Packets stored = bench.StoredPackets(port, slot);
      const Packets expected = Expected(slot);
      ASSERT_LE(stored.size(), expected.size()) << port << " stored junk in slot " << slot;
      EXPECT_TRUE(std::equal(stored.begin(), stored.end(), expected.begin()))
          << port << " stored junk in slot " << slot;
    }
  }
  std::unique_ptr<StartedProgram> Start(const std::string& portsDir,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> argv{QVSTATION_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = dir_.path();
    options.env["DOWNLOADER_PORTS"] = portsDir;
    return std::make_unique<StartedProgram>(argv, options);
  }

  TempDir dir_;
  qv::ImagePlan plan_;
  std::vector<std::unique_ptr<HeldPty>> held_;
};

class Endings : public StationPorts, public testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, EveryPortIsGivenBackAndEveryModuleOnRecord) {
  const EndingCase& c = GetParam();
  // Line timing: two slots of 64 packets take about five seconds.
  WriteImage({64, 64});
  std::vector<std::string> plans;
  for (int n = 1; n <= c.ports; ++n) plans.push_back(Port(n) + "=C@1.1");
  SimBench bench(plans);
  Hold(bench, c.ports);
  std::vector<std::string> args{"--log", "log.jsonl", "img.obj", "COM1-" + Port(c.ports)};
  if (c.watch) args.insert(args.begin(), "--watch");
  auto station = Start(bench.PortsDir(), args);

  if (!c.signals.empty()) {
    ASSERT_TRUE(WaitUntil([&] {
      for (int n = 1; n <= c.ports; ++n)
        if (!bench.HasRecord(Port(n), 0)) return false;
      return true;
    })) << station->Out();
    for (const int s : c.signals) {
      station->Signal(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  const RunResult r = station->Wait(90000);
  ASSERT_FALSE(r.timedOut);

  // One line per port, the summary last.
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty()) << r.err;
  const std::string summary = lines.back();
  lines.pop_back();
  std::set<std::string> interrupted, stored;
  for (const std::string& l : lines) {
    const std::string port = l.substr(0, l.find(' '));
    if (l == port + " interrupted")
      interrupted.insert(port);
    else if (l == port + " EVT:044-Download successful!")
      stored.insert(port);
    else
      ADD_FAILURE() << "unexpected line: " << l;
  }
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.ports)) << r.out;
  EXPECT_EQ(interrupted.size() + stored.size(), static_cast<std::size_t>(c.ports)) << r.out;
  // In watch mode the summary counts modules (here one per port).
  const std::string modules =
      c.watch ? std::to_string(stored.size() + interrupted.size()) + " modules on " : "";
  EXPECT_EQ(summary, modules + std::to_string(c.ports) +
                         " ports: " + std::to_string(stored.size()) + " stored, " +
                         std::to_string(interrupted.size()) + " failed");
  if (c.end == End::kFinish) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(interrupted.empty()) << r.out;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_FALSE(interrupted.empty()) << r.out;
  }

  // One record per module: stored, or interrupted.
  const std::vector<std::string> records = Lines(ReadAll(dir_.File("log.jsonl")));
  EXPECT_EQ(records.size(), static_cast<std::size_t>(c.ports));
  for (const std::string& record : records) {
    const bool broken =
        record.find("\"status\":null,\"text\":\"interrupted\"") != std::string::npos;
    const bool good = record.find("\"status\":44,") != std::string::npos;
    EXPECT_TRUE(broken || good) << record;
  }

  for (const auto& held : held_) ExpectGivenBack(held->fd, *held);
  // Time for a bounced byte to make junk, had any bounced.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  bench.Stop();
  for (const auto& held : held_) {
    ExpectNoJunk(bench, held->port);
    if (stored.count(held->port) != 0) {
      EXPECT_EQ(bench.StoredPackets(held->port, 0), Expected(0)) << held->port;
      EXPECT_EQ(bench.StoredPackets(held->port, 1), Expected(1)) << held->port;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Station, Endings, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& i) { return i.param.name; });

// The kernel hangs up one pty under the station (TIOCVHANGUP): every descriptor open on it
// then answers only EIO, so the exclusive mode and the settings go back through a fresh
// open of the device.
TEST_F(StationPorts, HungUpPtyIsGivenBackThroughAFreshDescriptor) {
  if (::geteuid() != 0) GTEST_SKIP() << "TIOCVHANGUP needs root";
  WriteImage({64, 64});
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1", "COM3=C@1.1", "COM4=C@1.1"});
  Hold(bench, 4);
  auto station = Start(bench.PortsDir(), {"img.obj", "COM1-COM4"});
  ASSERT_TRUE(WaitUntil([&] { return bench.StoredPackets("COM2", 0).size() >= 3; }))
      << station->Out();
  {
    const int fd = ::open(held_[1]->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCVHANGUP), 0);
    ::close(fd);
  }
  const RunResult r = station->Wait(90000);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("COM2 ERR:025-"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 ports: 3 stored, 1 failed"), std::string::npos) << r.out;

  // The held descriptor of COM2 was hung up with the station's.
  const int fd = ::open(held_[1]->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ExpectGivenBack(fd, *held_[1]);
  ::close(fd);
  for (const int i : {0, 2, 3})
    ExpectGivenBack(held_[static_cast<std::size_t>(i)]->fd, *held_[static_cast<std::size_t>(i)]);
}

}  // namespace
