#include "platform/posix/comm_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/comm_driver.h"
#include "serial/tserial.h"
#include "support/hostile_server.h"
#include "support/process.h"
#include "support/sim_bench.h"

using platform::posix::PortTarget;
using platform::posix::ResolvePort;
using testing_support::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A pty pair; the test keeps both ends, the port under test opens the slave by name.
struct Pty {
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Everything the master receives within `ms`, until `count` bytes came.
  std::vector<std::uint8_t> Receive(std::size_t count, int ms = 5000) const {
    std::vector<std::uint8_t> got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && Clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[512];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  void Send(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master = -1;
  int slave = -1;
  std::string path;
};

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return bytes;
}

// A folder of port entries named by DOWNLOADER_PORTS for the test's length.
class PortsFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.path.empty());
    ::setenv("DOWNLOADER_PORTS", dir_.path().c_str(), 1);
    Link("COM1", pty_.path);
  }
  void TearDown() override { ::unsetenv("DOWNLOADER_PORTS"); }
  void Link(const std::string& name, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), dir_.File(name).c_str()), 0);
  }
  void Attach(TSerial& port) {
    port.Attach(&platform::SystemCommDriver(),
                [this](const std::string& t) { reports_.push_back(t); });
  }
  bool Open(TSerial& port, const std::string& name) {
    Attach(port);
    return port.Open(name, "9600", "None", "8", "Off", false);
  }

  TempDir dir_;
  Pty pty_;
  std::vector<std::string> reports_;
};

TEST_F(PortsFolderTest, NamesLeadToTheFolderEntries) {
  Pty other;
  dir_.Write("COM2", other.path + "\n");
  dir_.Write("COM3", "rfc2217://127.0.0.1:4000\r\n");
  dir_.Write("COM4", "RFC2217://[::1]:4001\n");
  Link("Com5", other.path);
  dir_.Write("COM6", "\n");
  // Only the first few KiB of an entry are read; a line longer than that names nothing.
  dir_.Write("COM8", other.path + "\n" + std::string(1 << 20, 'x'));
  dir_.Write("COM9", "/" + std::string(1 << 20, 'x'));
  dir_.Write("COM10", std::string("/dev/tty\0S0\n", 12));
  // A trace is asked for by a second line, or on a URL.
  dir_.Write("COM11", other.path + "\ntrace\n");
  dir_.Write("COM12", "rfc2217://127.0.0.1:4002?trace\n");
  dir_.Write("COM13", "rfc2217://[::1]:4003\r\n trace \r\n");
  dir_.Write("COM14", other.path + "\nno trace\n");
  dir_.Write("COM15", "rfc2217://127.0.0.1:4004?other\n");
  dir_.Write("COM16", "\ntrace\n");
  struct Case {
    std::string name;
    PortTarget::Kind kind;
    std::string path, host, port;
    bool trace = false;
  };
  using K = PortTarget::Kind;
  const std::vector<Case> cases = {
      {"COM1", K::Tty, dir_.File("COM1"), "", ""},
      {"com1", K::Tty, dir_.File("COM1"), "", ""},
      {"COM2", K::Tty, other.path, "", ""},
      {"COM3", K::Network, "", "127.0.0.1", "4000"},
      {"COM4", K::Network, "", "::1", "4001"},
      {"COM5", K::Tty, dir_.File("Com5"), "", ""},
      {"COM6", K::None, "", "", ""},
      {"COM7", K::None, "", "", ""},
      {"COM8", K::Tty, other.path, "", ""},
      {"COM9", K::None, "", "", ""},
      {"COM10", K::None, "", "", ""},
      {"..", K::None, "", "", ""},
      {"COM11", K::Tty, other.path, "", "", true},
      {"COM12", K::Network, "", "127.0.0.1", "4002", true},
      {"COM13", K::Network, "", "::1", "4003", true},
      {"COM14", K::Tty, other.path, "", ""},
      {"COM15", K::Network, "", "127.0.0.1", "4004"},
      {"COM16", K::None, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortTarget t = ResolvePort(c.name, dir_.path().c_str());
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.trace, c.trace);
  }
}

// A read's deadline comes from the COMMTIMEOUTS the serial port class set, and each POSIX
// device turns it into the end of its poll; a write's end follows the timeouts last set.
TEST(CallDeadlines, FollowTheTimeoutsLastSet) {
  using comm::CommTimeouts;
  using comm::Deadline;
  using std::chrono::milliseconds;
  struct ReadCase {
    const char* what;
    CommTimeouts timeouts;
    std::uint32_t count;
    Deadline deadline;
  };
  const std::vector<ReadCase> reads = {
      {"read what waits", {comm::kMaxDword, 0, 0, 0, 0}, 10, Deadline::Now()},
      {"read without limit", {0, 0, 0, 0, 0}, 10, Deadline::Unbounded()},
      {"read constant", {0, 0, 40, 0, 0}, 10, Deadline::Within(40)},
      {"read multiplier and constant", {0, 2, 40, 0, 0}, 10, Deadline::Within(60)},
  };
  for (const ReadCase& c : reads) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(comm::ReadDeadlineFor(c.timeouts, c.count), c.deadline);
  }
  const auto never = Clock::time_point::max();
  struct Case {
    const char* what;
    std::int64_t ms;  // -1: no limit
    std::function<Clock::time_point()> end;
  };
  const std::vector<Case> cases = {
      {"now", 0, [] { return platform::posix::ReadUntil(Deadline::Now(), 50); }},
      {"read without limit", -1,
       [] { return platform::posix::ReadUntil(Deadline::Unbounded(), 50); }},
      {"read within", 40, [] { return platform::posix::ReadUntil(Deadline::Within(40)); }},
      {"read with the link's extra", 190,
       [] { return platform::posix::ReadUntil(Deadline::Within(40), 150); }},
      {"write without limit", -1,
       [] {
         return platform::posix::WriteDeadline({0, 0, 0, 0, 0}, 10);
       }},
      {"write constant", 1000,
       [] {
         return platform::posix::WriteDeadline({0, 0, 0, 0, 1000}, 10);
       }},
      {"write multiplier and constant", 1030,
       [] {
         return platform::posix::WriteDeadline({0, 0, 0, 3, 1000}, 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Clock::now();
    const auto deadline = c.end();
    const auto after = Clock::now();
    if (c.ms < 0) {
      EXPECT_EQ(deadline, never);
      EXPECT_EQ(platform::posix::PollWait(deadline), -1);
      continue;
    }
    EXPECT_GE(deadline, before + milliseconds(c.ms));
    EXPECT_LE(deadline, after + milliseconds(c.ms));
  }
  EXPECT_EQ(platform::posix::PollWait(Clock::now() - milliseconds(1)), 0);
}

TEST(PortNames, WithoutAFolderComNIsTtySNMinusOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"COM99", "/dev/ttyS98"},
      {"COM0", ""},
      {"LPT1", ""},
      {"COM", ""},
      {"COM1x", ""},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    const PortTarget t = ResolvePort(name, nullptr);
    EXPECT_EQ(t.kind, path.empty() ? PortTarget::Kind::None : PortTarget::Kind::Tty);
    EXPECT_EQ(t.path, path);
  }
}

// A folder that is named is the only place to look: when it is not a readable folder,
// no name is a port, and the on-board ports are never reached.
TEST(PortNames, AFolderThatIsNoReadableFolderHoldsNoPort) {
  TempDir dir;
  dir.Write("file", "x");
  dir.Write("locked/COM1", "/dev/ttyS0\n");
  ::chmod(dir.File("locked").c_str(), 0300);
  const bool root = ::geteuid() == 0;  // root reads every folder
  for (const std::string& folder :
       {std::string(), std::string("/nonexistent/folder"), dir.File("file"), dir.File("locked")}) {
    if (root && folder == dir.File("locked")) continue;
    SCOPED_TRACE(folder);
    for (const char* name : {"COM1", "COM3", "com12"}) {
      EXPECT_EQ(ResolvePort(name, folder.c_str()).kind, PortTarget::Kind::None) << name;
    }
  }
  ::chmod(dir.File("locked").c_str(), 0700);
}

// DOWNLOADER_PORTS first, then the user's ports folder when it exists, then none (and
// COMn is /dev/ttyS(n-1)).
TEST(PortNames, TheFolderComesFromTheVariableThenTheUsersConfig) {
  TempDir home;
  TempDir xdg;
  std::filesystem::create_directories(home.File(".config/downloader/ports"));
  const std::string homePorts = home.File(".config/downloader/ports");
  const std::string xdgPorts = xdg.File("downloader/ports");
  TempDir empty;
  struct Case {
    const char* name;
    const char* downloaderPorts;
    const char* xdgConfigHome;
    const char* home;
    std::string folder;
  };
  const std::string elsewhere = empty.File("elsewhere");
  const std::string kNone = "(none: COMn is /dev/ttyS(n-1))";
  const Case cases[] = {
      {"the variable wins", elsewhere.c_str(), xdg.path().c_str(), home.path().c_str(), elsewhere},
      {"a set variable is the place even when empty", "", nullptr, home.path().c_str(), ""},
      {"~/.config without XDG_CONFIG_HOME", nullptr, nullptr, home.path().c_str(), homePorts},
      {"XDG_CONFIG_HOME's folder does not exist", nullptr, xdg.path().c_str(), home.path().c_str(),
       kNone},
      {"a relative XDG_CONFIG_HOME is ignored", nullptr, "relative", home.path().c_str(),
       homePorts},
      {"no home folder", nullptr, nullptr, nullptr, kNone},
      {"a home without the folder", nullptr, nullptr, empty.path().c_str(), kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        platform::posix::PortsFolder(c.downloaderPorts, c.xdgConfigHome, c.home).value_or(kNone),
        c.folder);
  }
  std::filesystem::create_directories(xdgPorts);
  EXPECT_EQ(platform::posix::PortsFolder(nullptr, xdg.path().c_str(), home.path().c_str())
                .value_or(kNone),
            xdgPorts);
  EXPECT_EQ(platform::posix::UserPortsFolder(nullptr, empty.path().c_str()),
            empty.File(".config/downloader/ports"));
}

TEST_F(PortsFolderTest, EveryByteValuePassesBothWaysUnchanged) {
  TSerial port;
  ASSERT_TRUE(Open(port, "COM1"));
  const auto bytes = AllByteValues();
  ASSERT_TRUE(port.WriteBuffer(bytes.data(), 256, 1000));
  EXPECT_EQ(pty_.Receive(256), bytes);

  pty_.Send(bytes);
  ASSERT_EQ(port.ReadBlock(256, 5000), 256);
  EXPECT_EQ(std::vector<std::uint8_t>(port.RxBuffer.get(), port.RxBuffer.get() + 256), bytes);

  pty_.Send({0xFF});
  EXPECT_EQ(port.ReadByte(5000), 255);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PortsFolderTest, ReadTimesOutAfterItsTimeAndDrainTakesWhatWaits) {
  TSerial port;
  ASSERT_TRUE(Open(port, "COM1"));
  const auto start = Clock::now();
  EXPECT_EQ(port.ReadByte(150), -1);
  const auto waited = MsSince(start);
  EXPECT_GE(waited, 150);
  EXPECT_LT(waited, 30000);

  EXPECT_EQ(port.ReadBlock(0, 0), 0);
  pty_.Send(std::vector<std::uint8_t>(300, 0x41));
  // Let the bytes reach the input queue before the drain looks.
  for (int i = 0; i < 200; ++i) {
    std::uint32_t errors = 0, queued = 0;
    if (port.Handle->ClearCommError(errors, queued) && queued == 300) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(port.ReadBlock(0, 0), 300);
  EXPECT_EQ(port.ReadBlock(4097, 0), 0);
}

// A read told when its answer is due sleeps until then, but never past its own time: a
// late answer is still taken within the read's time, a missing one ends the read when
// that time is up, however far off the due time is. Over a pty the test is the module;
// over RFC 2217 qvsim's echo plug is, with the line's timing.
TEST_F(PortsFolderTest, AReadToldItsAnswersDueTimeKeepsItsOwnTime) {
  testing_support::SimBench bench({"COM2=echo,rfc2217"});
  dir_.Write("COM2", "rfc2217://127.0.0.1:" +
                         std::to_string(testing_support::EntryPort(bench.PortsDir() + "/COM2")) +
                         "\n");
  std::vector<std::uint8_t> packet(18);
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(0x30 + i);
  for (const std::string name : {"COM1", "COM2"}) {
    SCOPED_TRACE(name);
    const bool pty = name == "COM1";
    TSerial port;
    ASSERT_TRUE(Open(port, name));

    // The answer: the echo and a status byte, half of it late, long after it was due.
    std::vector<std::uint8_t> sent = packet;
    if (!pty) sent.push_back(0x00);
    std::thread module;
    if (pty) {
      module = std::thread([&] {
        const auto got = pty_.Receive(18);
        std::vector<std::uint8_t> answer = got;
        answer.push_back(0x00);
        pty_.Send(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 9));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        pty_.Send(std::vector<std::uint8_t>(answer.begin() + 9, answer.end()));
      });
    }
    ASSERT_TRUE(port.WriteBuffer(sent.data(), static_cast<std::int32_t>(sent.size()), 1000));
    port.ExpectAnswer(20);
    EXPECT_EQ(port.ReadBlock(18, 1000), 18);
    EXPECT_EQ(std::vector<std::uint8_t>(port.RxBuffer.get(), port.RxBuffer.get() + 18), packet);
    EXPECT_EQ(port.ReadByte(40), 0x00);
    if (module.joinable()) module.join();

    // No answer at all: the read ends at its own time, not at the far due time.
    ASSERT_TRUE(port.WriteByte(0x41, 1000));
    if (pty) {
      EXPECT_EQ(pty_.Receive(1), std::vector<std::uint8_t>{0x41});
    } else {
      EXPECT_EQ(port.ReadByte(1000), 0x41);
    }
    port.ExpectAnswer(5000);
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadByte(40), -1);
    EXPECT_GE(MsSince(start), 40);
    EXPECT_LT(MsSince(start), 4000);
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PortsFolderTest, EntriesOpenByFileByCaseAndFailWithoutOne) {
  Pty other;
  dir_.Write("COM2", other.path + "\n");
  Link("Com5", other.path);
  Link("COM8", "/dev/nonexistent-tty");
  struct Case {
    std::string name;
    bool opens;
    std::uint32_t error;
  };
  const std::vector<Case> cases = {
      {"COM2", true, 0}, {"COM5", true, 0}, {"COM9", false, 2}, {"COM8", false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSerial port;
    EXPECT_EQ(Open(port, c.name), c.opens);
    EXPECT_EQ(port.LastError, c.error);
  }
  ::unsetenv("DOWNLOADER_PORTS");
  TSerial port;
  EXPECT_FALSE(Open(port, "COM200"));
  EXPECT_EQ(port.LastError, 2u);
}

// Only the errno values that mean "no such port" or "in use" become those two codes;
// every other one is an application code with the system's text, so a failure such as
// EIO (whose number is that of "in use") is never taken for one of them.
TEST_F(PortsFolderTest, OpenFailuresKeepWhatReallyHappened) {
  // A pty slave not yet unlocked refuses every open with EIO, as a USB adapter pulled
  // mid-open does.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  const char* slave = ::ptsname(master);
  ASSERT_NE(slave, nullptr);
  Link("COM2", slave);
  Link("COM3", dir_.path());
  Link("COM4", "/dev/nonexistent-tty");
  struct Case {
    std::string name;
    std::uint32_t error;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"COM2", comm::ErrnoCode(EIO), "Input/output error."},
      {"COM3", comm::ErrnoCode(EISDIR), "Is a directory."},
      {"COM4", comm::kErrorFileNotFound, "This port does not exist or is not configured properly."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSerial port;
    EXPECT_FALSE(Open(port, c.name));
    EXPECT_EQ(port.LastError, c.error);
    EXPECT_NE(port.LastError, comm::kErrorAccessDenied);
    EXPECT_EQ(OpenFailureText(c.name, port.LastError),
              "Could not open port: " + c.name + ".  " + c.reason);
  }
  ::close(master);
}

// A station opens hundreds of ports at once: the folder is read once, not once per open,
// and read again only when it changed. While its change stamp is as young as a read (a
// later change could carry the same coarse stamp), a name it lacks is looked up afresh.
TEST(PortsFolderReads, TheFolderIsReadOnceUntilItChanges) {
  TempDir dir;
  for (int n = 1; n <= 200; ++n) dir.Write("COM" + std::to_string(n), "/dev/ttyS0\n");
  const std::string folder = dir.path();
  const auto readsFor = [&](const std::vector<std::string>& names) {
    const std::uint64_t before = platform::posix::PortsFolderReads();
    for (const std::string& name : names) ResolvePort(name, folder.c_str());
    return platform::posix::PortsFolderReads() - before;
  };
  std::vector<std::string> all;
  for (int n = 1; n <= 200; ++n) all.push_back("COM" + std::to_string(n));
  EXPECT_EQ(readsFor(all), 1u);
  EXPECT_EQ(readsFor(all), 0u);
  // A new entry is seen at once.
  dir.Write("COM201", "/dev/ttyS1\n");
  EXPECT_EQ(ResolvePort("COM201", folder.c_str()).path, "/dev/ttyS1");
  // A folder changed long before its read: a name it lacks is not there.
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
  EXPECT_EQ(readsFor({"COM1"}), 1u);
  EXPECT_EQ(readsFor({"COM500", "COM501", "COM500", "COM1"}), 0u);
  EXPECT_EQ(ResolvePort("COM500", folder.c_str()).kind, PortTarget::Kind::None);
  // Renamed or removed entries change the folder.
  ASSERT_EQ(::rename(dir.File("COM2").c_str(), dir.File("COM502").c_str()), 0);
  EXPECT_EQ(ResolvePort("COM502", folder.c_str()).path, "/dev/ttyS0");
  EXPECT_EQ(ResolvePort("COM2", folder.c_str()).kind, PortTarget::Kind::None);
}

// Files this process holds, up to its soft limit, for the test's length.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) held_.push_back(fd);
    error_ = errno;
  }
  ~NoDescriptorLeft() {
    for (const int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  int error() const { return error_; }

 private:
  rlimit saved_{};
  std::vector<int> held_;
  int error_ = 0;
};

// Out of descriptors, a port says so: not "does not exist" (the folder could not be
// read), nor "Permission denied" (its entry file could not be read).
TEST_F(PortsFolderTest, AShortageOfDescriptorsSaysWhatFailed) {
  dir_.Write("COM2", pty_.path + "\n");
  const std::string tooMany = "Could not open port: COM1.  Too many open files.";
  {
    // The folder not yet read.
    NoDescriptorLeft none;
    ASSERT_EQ(none.error(), EMFILE);
    const PortTarget t = ResolvePort("COM1", dir_.path().c_str());
    EXPECT_EQ(t.kind, PortTarget::Kind::Unreadable);
    EXPECT_EQ(t.error, EMFILE);
    TSerial port;
    EXPECT_FALSE(Open(port, "COM1"));
    EXPECT_EQ(port.LastError, comm::ErrnoCode(EMFILE));
    EXPECT_EQ(OpenFailureText("COM1", port.LastError), tooMany);
  }
  // The folder read: the entry file, then the device itself, need one.
  ASSERT_EQ(ResolvePort("COM1", dir_.path().c_str()).kind, PortTarget::Kind::Tty);
  NoDescriptorLeft none;
  for (const char* name : {"COM1", "COM2"}) {
    SCOPED_TRACE(name);
    TSerial port;
    EXPECT_FALSE(Open(port, name));
    EXPECT_EQ(port.LastError, comm::ErrnoCode(EMFILE));
  }
}

TEST_F(PortsFolderTest, OpenIsExclusive) {
  TSerial first;
  TSerial second;
  ASSERT_TRUE(Open(first, "COM1"));
  EXPECT_FALSE(Open(second, "COM1"));
  EXPECT_EQ(second.LastError, 5u);
  first.Close();
  ASSERT_TRUE(Open(second, "COM1"));
  second.Close();

  // Another holder of the device's lock (another program, or root's own open).
  const int held = ::open(pty_.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(Open(first, "COM1"));
  EXPECT_EQ(first.LastError, 5u);
  ::close(held);
  EXPECT_TRUE(Open(first, "COM1"));
}

TEST_F(PortsFolderTest, ModemLinesOfAPtyFailQuietly) {
  TSerial port;
  ASSERT_TRUE(Open(port, "COM1"));
  for (std::uint8_t s : {1, 0}) {
    port.SetDTR(s);
    port.SetRTS(s);
    port.SetBreak(s);
  }
  EXPECT_EQ(port.ModemStatus(), 0u);
  ASSERT_TRUE(port.WriteByte(0x51, 1000));
  EXPECT_EQ(pty_.Receive(1), std::vector<std::uint8_t>{0x51});
}

// A TCP port on loopback that nothing listens on.
int UnusedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

// What a network port's open failures say: the system's reason, as a port that cannot be
// opened, never a raw errno value that would read as "no such port" or "in use".
TEST_F(PortsFolderTest, NetworkPortWithoutServerCannotBeOpenedAndASilentOneIsGivenUp) {
  dir_.Write("COM3", "rfc2217://127.0.0.1:" + std::to_string(UnusedPort()) + "\n");
  TSerial refused;
  EXPECT_FALSE(Open(refused, "COM3"));
  EXPECT_EQ(refused.LastError, comm::ErrnoCode(ECONNREFUSED));
  EXPECT_EQ(OpenFailureText("COM3", refused.LastError),
            "Could not open port: COM3.  Connection refused.");

  // A server that takes the connection and never says anything.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t size = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  dir_.Write("COM4", "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\n");
  TSerial silent;
  const auto start = Clock::now();
  EXPECT_FALSE(Open(silent, "COM4"));
  EXPECT_LT(MsSince(start), 60000);
  EXPECT_EQ(silent.LastError, comm::ErrnoCode(ETIMEDOUT));
  ::close(listener);
}

// python3-serial's RFC 2217 server in front of a loopback plug whose DSR follows RTS.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::string& logPath) {
    const std::string source = __FILE__;
    const std::string script =
        source.substr(0, source.rfind("/unit/")) + "/support/rfc2217_loopback_server.py";
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", script.c_str(), logPath.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c[64];
      const ssize_t n = ::read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
  }
  ~LoopbackServer() { Wait(); }
  int Port() const { return port_; }
  // Waits for the server to end after its client left; stops it if it does not.
  void Wait() {
    if (pid_ <= 0) return;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

 private:
  int pid_ = -1;
  int port_ = 0;
};

bool HavePythonSerial() {
  return std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") == 0;
}

TEST_F(PortsFolderTest, WorksAgainstPythonSerialsRfc2217Server) {
  if (!HavePythonSerial()) GTEST_SKIP() << "python3-serial is not installed";
  const std::string log = dir_.File("server.log");
  LoopbackServer server(log);
  ASSERT_GT(server.Port(), 0);
  dir_.Write("COM7", "rfc2217://127.0.0.1:" + std::to_string(server.Port()) + "\n");

  TSerial port;
  ASSERT_TRUE(Open(port, "com7"));
  EXPECT_TRUE(reports_.empty());

  // DSR follows RTS, read straight after each change (the loopback test).
  for (int round = 0; round < 3; ++round) {
    port.SetRTS(0);
    EXPECT_EQ(port.ModemStatus() & comm::kMsDsrOn, 0u);
    port.SetRTS(1);
    EXPECT_EQ(port.ModemStatus() & comm::kMsDsrOn, comm::kMsDsrOn);
  }
  port.SetRTS(0);
  EXPECT_EQ(port.ModemStatus() & comm::kMsDsrOn, 0u);

  // The reset pulse goes out without waiting for the server.
  port.SetDTR(1);
  port.SetBreak(1);
  port.SetDTR(0);
  port.SetBreak(0);

  const auto bytes = AllByteValues();
  ASSERT_TRUE(port.WriteBuffer(bytes.data(), 256, 1000));
  ASSERT_EQ(port.ReadBlock(256, 5000), 256);
  EXPECT_EQ(std::vector<std::uint8_t>(port.RxBuffer.get(), port.RxBuffer.get() + 256), bytes);
  ASSERT_TRUE(port.WriteByte(0xFF, 1000));
  EXPECT_EQ(port.ReadByte(5000), 255);
  EXPECT_EQ(port.ReadBlock(0, 0), 0);
  port.Close();
  server.Wait();

  std::vector<std::string> lines;
  std::string data;
  {
    const std::string text = testing_support::ReadAll(log);
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (line.rfind("data ", 0) == 0) {
        data += line.substr(5);
      } else {
        lines.push_back(line);
      }
      at = end == std::string::npos ? text.size() : end + 1;
    }
  }
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (const char* line :
       {"baudrate 9600", "bytesize 8", "parity N", "stopbits 1", "rtscts False", "dtr False",
        "rts False", "rts True", "break_condition True", "closed"}) {
    EXPECT_TRUE(has(line)) << line;
  }
  std::string hex;
  for (const std::uint8_t b : bytes) {
    static const char* kDigits = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  EXPECT_EQ(data, hex + "ff");
  // Configured first, then both lines dropped, DTR first.
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  EXPECT_LT(at("baudrate 9600"), at("dtr False"));
  EXPECT_LT(at("dtr False"), at("rts False"));
}

}  // namespace

namespace {

// The round trip a network port measures while negotiating covers at least the delay a
// relay puts on both ways; a local server's is small. It is printed for reading.
TEST_F(PortsFolderTest, NetworkPortMeasuresTheLinksRoundTrip) {
  testing_support::SimBench bench({"COM1=echo,rfc2217"}, {"--no-timing"});
  const int upstream = testing_support::EntryPort(bench.PortsDir() + "/COM1");
  for (const int delayMs : {0, 50}) {
    SCOPED_TRACE(delayMs);
    testing_support::HostileServer relay(
        {testing_support::HostileServer::Behaviour::kRelay, upstream, delayMs});
    dir_.Write("COM2", relay.Url() + "\n");
    TSerial port;
    ASSERT_TRUE(Open(port, "COM2"));
    const int rtt = platform::posix::NetworkRoundTripMs(*port.Handle);
    std::printf("[ rtt      ] relay %d ms each way: measured %d ms\n", delayMs, rtt);
    EXPECT_GE(rtt, 2 * delayMs);
    // A byte through the far link still comes back within its read's time.
    ASSERT_TRUE(port.WriteByte(0x5A, 1000));
    EXPECT_EQ(port.ReadByte(40), 0x5A);
    port.Close();
  }
  TSerial tty;
  ASSERT_TRUE(Open(tty, "COM1"));
  EXPECT_EQ(platform::posix::NetworkRoundTripMs(*tty.Handle), -1);
}

}  // namespace

namespace {

// An RFC 2217 server that agrees to every option, answers every COM-PORT command with
// its value, and notes when each data byte and each SET-CONTROL came. With `echoMs`
// it echoes every data byte that much later, as a board behind a server that holds
// bytes from the line before it passes them on.
class RecordingServer {
 public:
  struct Event {
    bool control;  // a SET-CONTROL value, else a data byte
    std::uint8_t value;
    Clock::time_point at;
  };

  explicit RecordingServer(int echoMs = -1) : echoMs_(echoMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 1) != 0) {
      return;
    }
    socklen_t size = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RecordingServer() {
    Join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  // Waits, bounded, for the client to leave; the events are final afterwards.
  const std::vector<Event>& Join() {
    if (thread_.joinable()) thread_.join();
    return events_;
  }

 private:
  void Serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    // Each byte is stamped with the kernel's time of arrival, read one at a time so that
    // no read spans two segments: a server thread that comes late to a read must not
    // shorten the gaps it measures.
    const int one = 1;
    ::setsockopt(client, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    const auto realtimeToSteady =
        Clock::now().time_since_epoch() - std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::system_clock::now().time_since_epoch());
    enum { kData, kIac, kVerb, kSb, kSbIac } state = kData;
    std::uint8_t verb = 0;
    std::vector<std::uint8_t> sub;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::vector<std::pair<Clock::time_point, std::uint8_t>> echoes;
    while (Clock::now() < deadline) {
      int wait = 100;
      if (!echoes.empty()) {
        wait = static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(echoes.front().first -
                                                                     Clock::now())
                   .count()));
      }
      pollfd c{client, POLLIN, 0};
      const int ready = ::poll(&c, 1, wait);
      while (!echoes.empty() && echoes.front().first <= Clock::now()) {
        ::send(client, &echoes.front().second, 1, MSG_NOSIGNAL);
        echoes.erase(echoes.begin());
      }
      if (ready <= 0) continue;
      std::uint8_t buffer[1];
      iovec data{buffer, sizeof buffer};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(client, &message, 0);
      if (n <= 0) break;
      auto now = Clock::now();
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec arrived{};
        std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
        now = Clock::time_point(realtimeToSteady + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::seconds(arrived.tv_sec) +
                                                       std::chrono::nanoseconds(arrived.tv_nsec)));
      }
      std::vector<std::uint8_t> reply;
      for (ssize_t i = 0; i < n; ++i) {
        const std::uint8_t b = buffer[i];
        switch (state) {
          case kData:
            if (b == 0xFF) {
              state = kIac;
            } else {
              events_.push_back({false, b, now});
              if (echoMs_ >= 0) echoes.push_back({now + std::chrono::milliseconds(echoMs_), b});
            }
            break;
          case kIac:
            if (b == 0xFF) {
              events_.push_back({false, b, now});
              state = kData;
            } else if (b == 0xFA) {
              sub.clear();
              state = kSb;
            } else {
              verb = b;
              state = kVerb;
            }
            break;
          case kVerb:
            // WILL is met with DO, DO with WILL; refusals are left alone.
            if (verb == 0xFB) reply.insert(reply.end(), {0xFF, 0xFD, b});
            if (verb == 0xFD) reply.insert(reply.end(), {0xFF, 0xFB, b});
            state = kData;
            break;
          case kSb:
            if (b == 0xFF) {
              state = kSbIac;
            } else {
              sub.push_back(b);
            }
            break;
          case kSbIac:
            if (b == 0xF0) {
              if (sub.size() >= 2 && sub[0] == 44) {
                if (sub[1] == 5 && sub.size() == 3) events_.push_back({true, sub[2], now});
                reply.insert(reply.end(),
                             {0xFF, 0xFA, 44, static_cast<std::uint8_t>(sub[1] + 100)});
                for (auto v = sub.begin() + 2; v != sub.end(); ++v) {
                  reply.push_back(*v);
                  if (*v == 0xFF) reply.push_back(0xFF);
                }
                reply.insert(reply.end(), {0xFF, 0xF0});
              }
              state = kData;
            } else {
              sub.push_back(b);
              state = kSb;
            }
            break;
        }
      }
      if (!reply.empty()) ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(client);
  }

  int echoMs_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<Event> events_;
};

// A server need not keep data and line changes in order (ser2net sets a break before it
// writes the byte ahead of it): the reset pulse after a slot's end byte waits until that
// byte has crossed the line, which its echo shows, and the pulse's own changes follow in
// order. The echo comes as late as the server showed it holds bytes on this connection
// (learnt from the answer to the byte before); without an echo the byte gets the link's
// time and its own time on the line.
TEST_F(PortsFolderTest, NetworkPortLetsDataAheadReachTheLineBeforeALineChange) {
  for (const int echoMs : {-1, 60}) {
    SCOPED_TRACE(echoMs);
    RecordingServer server(echoMs);
    ASSERT_GT(server.Port(), 0);
    dir_.Write("COM5", "rfc2217://127.0.0.1:" + std::to_string(server.Port()) + "\n");
    TSerial port;
    ASSERT_TRUE(Open(port, "COM5"));
    // The first answer shows how long this server holds bytes.
    ASSERT_TRUE(port.WriteByte(0x65, 1000));
    EXPECT_EQ(port.ReadByte(echoMs < 0 ? 40 : 100), echoMs < 0 ? -1 : 0x65);
    ASSERT_TRUE(port.WriteByte(0x00, 1000));
    port.SetDTR(1);
    port.SetBreak(1);
    port.SetDTR(0);
    port.SetBreak(0);
    // The discard after the pulse finds the end byte's echo, not the exchange after it.
    port.ReadBlock(0, 0);
    ASSERT_TRUE(port.WriteByte(0x65, 1000));
    EXPECT_EQ(port.ReadByte(200), echoMs < 0 ? -1 : 0x65);
    port.Close();

    std::vector<RecordingServer::Event> events = server.Join();
    // Opening dropped DTR and RTS before any data.
    const auto data = std::find_if(events.begin(), events.end(),
                                   [](const RecordingServer::Event& e) { return !e.control; });
    ASSERT_NE(data, events.end());
    events.erase(events.begin(), data);
    struct Want {
      bool control;
      std::uint8_t value;
    };
    const std::vector<Want> want = {{false, 0x65}, {false, 0x00}, {true, 8},    {true, 5},
                                    {true, 9},     {true, 6},     {false, 0x65}};
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(events[i].control, want[i].control) << i;
      EXPECT_EQ(events[i].value, want[i].value) << i;
    }
    const auto apart = [&](std::size_t from, std::size_t to) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(events[to].at - events[from].at)
          .count();
    };
    std::printf("[ order    ] echo %d ms: end byte to pulse %lld ms, pulse %lld ms\n", echoMs,
                static_cast<long long>(apart(1, 2)), static_cast<long long>(apart(2, 5)));
    // Two byte times at 9600 baud; with an echo, the echo's time.
    EXPECT_GE(apart(1, 2), echoMs < 0 ? 2 : echoMs);
  }
}

}  // namespace
