// Hostile and distant peers end to end: misbehaving RFC 2217 servers, a delaying relay in
// front of qvsim, odd port entries and a missing ports folder. Every run must end with
// its lines and EOT, within its timeouts, and within a bounded amount of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image_builder.h"
#include "support/hostile_server.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Behaviour = HostileServer::Behaviour;
using Packets = std::vector<std::vector<std::uint8_t>>;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// The address space the tool may take: its threads' stacks and the allocator's arenas
// with room to spare, far below what an unbounded buffer reaches under a flood.
constexpr const char* kAddressSpaceLimit = "--as=1073741824";

const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";

std::string PortLine(const std::string& port, const std::string& rest) {
  return Inf("111-PORT=" + port + " " + rest);
}
const std::string kNone = "DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No";
std::string CantOpen(const std::string& reason) {
  return "DEVICE=can't open port; " + reason + " VERSION=n/a LOOPBACK=n/a ECHO=n/a";
}
const std::string kInvalid = "DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a";

class HostilePeers : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(DOWNLOADER_BIN, dir_.File("downloader"));
    fs::create_directory(dir_.File("ports"));
  }
  void WriteImage(const qv::ImagePlan& plan) {
    const image::ObjectImage img = qv::BuildImage(plan);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }
  // The tool on the image, with `portsDir` as DOWNLOADER_PORTS (unset when null), under
  // the address-space limit where the build allows one. The time each run took is
  // printed, for reading, not judged.
  RunResult Run(const std::vector<std::string>& args, const std::string* portsDir,
                bool limited = true, const std::string& label = "",
                const std::vector<std::string>& as = {}) {
    std::vector<std::string> argv;
    if (limited && !kSanitized) argv = {"/usr/bin/prlimit", kAddressSpaceLimit, "--"};
    argv.insert(argv.end(), as.begin(), as.end());
    argv.push_back(dir_.File("downloader"));
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = "/";
    if (portsDir) {
      options.env["DOWNLOADER_PORTS"] = *portsDir;
    } else {
      options.unsetEnv.push_back("DOWNLOADER_PORTS");
    }
    options.timeoutMs = 120000;
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(argv, options);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("[ time     ] %s %lld ms\n", label.c_str(), static_cast<long long>(ms));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  std::string Ports() const { return dir_.File("ports"); }
  void Entry(const std::string& name, const std::string& line) const {
    dir_.Write("ports/" + name, line + "\n");
  }

  TempDir dir_;
};

// Each server misbehaves in its own way; the scan still reports every port within a few
// seconds, in a bounded amount of memory, and the job ends with its line and EOT.
TEST_F(HostilePeers, MisbehavingServersAreReportedAndBoundInMemory) {
  qv::ImagePlan plan = qv::ModelPlan(4, {2});
  WriteImage(plan);
  HostileServer flood({Behaviour::kDataFlood});
  HostileServer storm({Behaviour::kIacStorm});
  HostileServer endless({Behaviour::kEndlessSubnegotiation});
  HostileServer silent({Behaviour::kSilent});
  HostileServer refusing({Behaviour::kRefusing});
  Entry("COM1", flood.Url());
  Entry("COM2", storm.Url());
  Entry("COM3", endless.Url());
  Entry("COM4", silent.Url());
  const std::string ports = Ports();
  const RunResult r = Run({"/NoPrompts", "img.obj"}, &ports, true, "hostile scan");
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(PortLine("COM1", kNone) + PortLine("COM2", kNone) + PortLine("COM3", kNone) +
                    PortLine("COM4", CantOpen("Connection timed out")) +
                    Err("023-No Quorvatrine D found.")));
  // A server that refuses the option will not be a serial port: it cannot be opened.
  Entry("COM4", refusing.Url());
  const RunResult refused = Run({"/NoPrompts", "/Com4", "img.obj"}, &ports, true, "refusing");
  EXPECT_EQ(Visible(refused.out), Visible(PortLine("COM4", CantOpen("Protocol not supported")) +
                                          Err("023-No Quorvatrine D found.")));
  std::printf("[ sent     ] flood %zu, storm %zu, endless %zu bytes\n", flood.BytesSent(),
              storm.BytesSent(), endless.BytesSent());
}

// A network port far away: its round trip is added to every read timeout, so the module
// is found and downloaded as on a local line, the 111 line the same.
TEST_F(HostilePeers, DistantNetworkPortDownloads) {
  const qv::ImagePlan plan = qv::ModelPlan(3, {2, 3});
  WriteImage(plan);
  SimBench bench({"COM1=C@1.1,rfc2217"});
  const std::string direct = bench.PortsDir();
  const RunResult near = Run({"/NoPrompts", "/Com1", "img.obj"}, &direct, false, "direct");
  const std::string expected = PortLine("COM1",
                                        "DEVICE=Quorvatrine C VERSION=v1.1 LOOPBACK=Yes "
                                        "ECHO=Yes") +
                               Evt("104-Downloading to COM1.") + Evt("044-Download successful!");
  ASSERT_EQ(Visible(near.out), Visible(expected));
  for (const int delayMs : {10, 50}) {  // farther ones: the line-fault table
    SCOPED_TRACE(delayMs);
    HostileServer relay({Behaviour::kRelay, EntryPort(bench.PortsDir() + "/COM1"), delayMs});
    Entry("COM1", relay.Url());
    const std::string ports = Ports();
    const RunResult r = Run({"/NoPrompts", "/Com1", "img.obj"}, &ports, false,
                            "relay " + std::to_string(delayMs) + " ms each way");
    EXPECT_EQ(Visible(r.out), Visible(expected));
    for (int s = 0; s < 2; ++s) {
      Packets want;
      for (const auto& p : plan.slots[static_cast<std::size_t>(s)])
        want.emplace_back(p.begin(), p.end());
      EXPECT_EQ(bench.StoredPackets("COM1", s), want) << "slot " << s;
    }
  }
}

// The server goes away in the middle of the download: a communication failure, and the
// job ends at once.
TEST_F(HostilePeers, ServerClosingMidDownloadIsACommunicationFailure) {
  const qv::ImagePlan plan = qv::ModelPlan(3, {8});
  WriteImage(plan);
  SimBench bench({"COM1=C@1.1,rfc2217"}, {"--no-timing"});
  HostileServer relay({Behaviour::kRelay, EntryPort(bench.PortsDir() + "/COM1"), 0, 2, 120});
  Entry("COM1", relay.Url());
  const std::string ports = Ports();
  const RunResult r = Run({"/NoPrompts", "/Com1", "img.obj"}, &ports, true, "cut");
  EXPECT_EQ(Visible(r.out),
            Visible(PortLine("COM1", "DEVICE=Quorvatrine C VERSION=v1.1 LOOPBACK=Yes ECHO=Yes") +
                    Evt("104-Downloading to COM1.") + Err(k025)));
  EXPECT_EQ(relay.Connections(), 2);
}

// Entry files: one the user may not read exists ("can't open port", with the reason);
// one whose first line is vast is read only as far as a few KiB, and names nothing.
TEST_F(HostilePeers, EntryFilesThatCannotBeReadOrNeverEnd) {
  qv::ImagePlan plan = qv::ModelPlan(4, {2});
  WriteImage(plan);
  Entry("COM1", "/dev/null");
  ::chmod(dir_.File("ports/COM1").c_str(), 0);
  // A sparse gigabyte without a line end.
  {
    std::FILE* f = std::fopen(dir_.File("ports/COM2").c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), 1L << 30), 0);
    std::fclose(f);
  }
  // Root reads every file: the unreadable entry is tried as the nobody user.
  std::vector<std::string> as;
  if (::geteuid() == 0) {
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(dir_.File("ports").c_str(), 0755);
    as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const std::string ports = Ports();
  const RunResult r = Run({"/NoPrompts", "img.obj"}, &ports, true, "entries", as);
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(PortLine("COM1",
                             "DEVICE=can't open port; Permission denied VERSION=n/a "
                             "LOOPBACK=n/a ECHO=n/a") +
                    PortLine("COM2", kInvalid) + PortLine("COM3", kInvalid) +
                    PortLine("COM4", kInvalid) + Err("023-No Quorvatrine D found.")));
}

// Opens that fail for reasons other than "no such port" and "in use" say what happened:
// a pty not yet unlocked refuses with EIO (as a USB adapter pulled mid-open does), whose
// number is that of "in use", a folder with EISDIR, and a regular file says what it is.
TEST_F(HostilePeers, OpenFailuresSayWhatHappened) {
  qv::ImagePlan plan = qv::ModelPlan(4, {2});
  WriteImage(plan);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  const char* slave = ::ptsname(master);
  ASSERT_NE(slave, nullptr);
  Entry("COM1", slave);
  Entry("COM2", dir_.path());
  // An entry that leads to a regular file: no tty, and nothing is written into it.
  dir_.Write("plain", "text\n");
  Entry("COM3", dir_.File("plain"));
  const std::string ports = Ports();
  const RunResult r = Run({"/NoPrompts", "img.obj"}, &ports, true, "open failures");
  ::close(master);
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(PortLine("COM1",
                             "DEVICE=can't open port; Input/output error VERSION=n/a "
                             "LOOPBACK=n/a ECHO=n/a") +
                    PortLine("COM2",
                             "DEVICE=can't open port; Is a directory VERSION=n/a "
                             "LOOPBACK=n/a ECHO=n/a") +
                    PortLine("COM3", CantOpen("Not a serial port but a regular file")) +
                    PortLine("COM4", kInvalid) + Err("023-No Quorvatrine D found.")));
  EXPECT_EQ(ReadAll(dir_.File("plain")), "text\n");
}

// A DOWNLOADER_PORTS that names no readable folder is still the only place to look:
// every port is invalid, the on-board ports are never probed, and one line on standard
// error says why.
TEST_F(HostilePeers, PortsVariableThatIsNoFolder) {
  qv::ImagePlan plan = qv::ModelPlan(4, {2});
  WriteImage(plan);
  dir_.Write("a-file", "COM1\n");
  for (const std::string& folder : {dir_.File("missing"), dir_.File("a-file"), std::string()}) {
    SCOPED_TRACE(folder);
    const RunResult r = Run({"/NoPrompts", "img.obj"}, &folder, false);
    EXPECT_EQ(Visible(SortedScanLines(r.out)),
              Visible(PortLine("COM1", kInvalid) + PortLine("COM2", kInvalid) +
                      PortLine("COM3", kInvalid) + PortLine("COM4", kInvalid) +
                      Err("023-No Quorvatrine D found.")));
    EXPECT_EQ(r.err, "DOWNLOADER_PORTS='" + folder +
                         "' is not a readable folder: every COM port is invalid.\n");
  }
}

}  // namespace
