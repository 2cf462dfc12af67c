// The scan as a batch job sees it: the real tool over simulated ports (qvsim), the 111
// lines compared byte for byte, over ptys and over RFC 2217 alike. The image is for
// model D and no bench holds one, so each job ends after the scan with its 023 line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr char kEof[] = "<EOF>";

std::string Scan(const std::string& text) { return Inf("111-" + text); }

struct ScanCase {
  const char* name;
  std::vector<std::string> devices;  // qvsim plans without the transport
  std::vector<std::string> switches;
  // The expected lines; "L" in a module's line stands for its loopback result.
  std::vector<std::string> scanLines;
  std::vector<std::string> after;
};

// A folder with the image, and the tool run on it against a bench.
class ScanJob : public testing::Test {
 protected:
  void SetUp() override {
    qv::ImagePlan plan;
    plan.model = 4;
    plan.product = "Quorvatrine D";
    plan.slots = {qv::GeneratedPackets(0, 2)};
    const image::ObjectImage image = qv::BuildImage(plan);
    dir_.Write("a.obj", image.bytes.data(), image.bytes.size());
  }
  RunResult RunTool(const SimBench& bench, const std::vector<std::string>& switches) {
    std::vector<std::string> argv{DOWNLOADER_BIN};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(dir_.File("a.obj"));
    RunOptions options;
    options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    return r;
  }

  TempDir dir_;
};

class PortScan : public ScanJob, public testing::WithParamInterface<std::string> {
 protected:
  bool Rfc2217() const { return GetParam() == "rfc2217"; }
  // A module's board ties DSR to RTS; a pty carries no DSR.
  std::string ModuleLoopback() const { return Rfc2217() ? "Yes" : "No"; }
  std::vector<std::string> PortPlans(const std::vector<std::string>& devices) const {
    std::vector<std::string> plans;
    for (const std::string& d : devices) plans.push_back(Rfc2217() ? d + ",rfc2217" : d);
    return plans;
  }
  std::string Expected(const ScanCase& c) const {
    std::string out;
    for (std::string line : c.scanLines) {
      const std::size_t l = line.find("LOOPBACK=L");
      if (l != std::string::npos) line.replace(l, 10, "LOOPBACK=" + ModuleLoopback());
      out += Scan(line);
    }
    for (const std::string& line : c.after) out += line;
    return SortedScanLines(out);
  }
};

TEST_P(PortScan, EachPortsLineTellsWhatIsAttached) {
  const ScanCase cases[] = {
      {"a module, a silent port, an echo plug, a missing port",
       {"COM1=C@1.1", "COM2=none", "COM3=echo"},
       {"/NoPrompts"},
       {"PORT=COM1 DEVICE=Quorvatrine C VERSION=v1.1 LOOPBACK=L ECHO=Yes",
        "PORT=COM2 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No",
        "PORT=COM3 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=Yes",
        "PORT=COM4 DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a"},
       {Err("023-No Quorvatrine D found.")}},
      {"every model by its name",
       {"COM1=B@1.0", "COM2=C@1.2", "COM3=E@1.3/24", "COM4=F@1.1/40"},
       {"/NoPrompts"},
       {"PORT=COM1 DEVICE=Quorvatrine B VERSION=v1.0 LOOPBACK=L ECHO=Yes",
        "PORT=COM2 DEVICE=Quorvatrine C VERSION=v1.2 LOOPBACK=L ECHO=Yes",
        "PORT=COM3 DEVICE=Quorvatrine E24 VERSION=v1.3 LOOPBACK=L ECHO=Yes",
        "PORT=COM4 DEVICE=Quorvatrine F40 VERSION=v1.1 LOOPBACK=L ECHO=Yes"},
       {Err("023-No Quorvatrine D found.")}},
      {"/Com2 leaves the other ports alone",
       {"COM1=C@1.0", "COM2=C@1.0", "COM3=C@1.0", "COM4=C@1.0"},
       {"/NoPrompts", "/Com2"},
       {"PORT=COM2 DEVICE=Quorvatrine C VERSION=v1.0 LOOPBACK=L ECHO=Yes"},
       {Err("023-No Quorvatrine D found.")}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench bench(PortPlans(c.devices), {"--no-timing"});
    const RunResult r = RunTool(bench, c.switches);
    EXPECT_EQ(Visible(SortedScanLines(r.out)), Visible(Expected(c)));
  }
}

// Another program holds the pty: the tool takes the device's lock too, so it cannot.
TEST_F(ScanJob, PortHeldByAnotherProgramIsInUse) {
  SimBench bench({"COM1=C@1.0", "COM2=none"}, {"--no-timing"});
  const int fd = ::open((bench.PortsDir() + "/COM1").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const RunResult r = RunTool(bench, {"/NoPrompts"});
  ::close(fd);
  const std::string expected = SortedScanLines(
      Scan("PORT=COM1 DEVICE=can't open port; in use VERSION=n/a LOOPBACK=n/a ECHO=n/a") +
      Scan("PORT=COM2 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No") +
      Scan("PORT=COM3 DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a") +
      Scan("PORT=COM4 DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a") +
      Err("023-No Quorvatrine D found."));
  EXPECT_EQ(Visible(SortedScanLines(r.out)), Visible(expected));
}

// A port entry that asks for a trace: the traffic goes to standard error, one line an
// event with its tick; the status lines on standard output stay as they are.
TEST_F(ScanJob, TraceOfAPortGoesToStandardError) {
  SimBench bench({"COM1=C@1.1,rfc2217"}, {"--no-timing"});
  const std::string entry = bench.PortsDir() + "/COM1";
  const std::string url = ReadAll(entry).substr(0, ReadAll(entry).find('\n'));
  std::ofstream(entry, std::ios::trunc) << url << "\ntrace\n";
  const RunResult r = RunTool(bench, {"/NoPrompts", "/Com1"});
  EXPECT_EQ(Visible(r.out),
            Visible(Scan("PORT=COM1 DEVICE=Quorvatrine C VERSION=v1.1 LOOPBACK=Yes ECHO=Yes") +
                    Err("023-No Quorvatrine D found.")));
  std::vector<std::string> events;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) {
    SCOPED_TRACE(line);
    ASSERT_GT(line.size(), 16u);
    EXPECT_EQ(line.substr(0, 10).find_first_not_of(" 0123456789"), std::string::npos);
    EXPECT_EQ(line.substr(10, 6), " COM1 ");
    events.push_back(line.substr(16));
  }
  // The open, the loopback test, then the probe for D (echo only) and for C (answered).
  const std::vector<std::string> reset = {"dtr on", "break on", "dtr off", "break off"};
  std::vector<std::string> expected = {"open " + url, "settings 9600 8N1", "dtr off", "rts off"};
  for (const char* e : {"rts off", "modem cts off dsr off ri off cd off", "rts on",
                        "modem cts off dsr on ri off cd off", "rts off"})
    expected.push_back(e);
  expected.insert(expected.end(), reset.begin(), reset.end());
  for (const char* e : {"> 58", "< 58", "< nothing (1 wanted)"}) expected.push_back(e);
  expected.insert(expected.end(), reset.begin(), reset.end());
  for (const char* e : {"> 65", "< 65", "< 66", "close"}) expected.push_back(e);
  EXPECT_EQ(events, expected);
}

// A fifth port, added by an earlier job of a pipe-mode process, waits for a free scan
// slot; all five are scanned.
TEST_P(PortScan, FivePortsShareTheFourScanSlots) {
  SimBench bench(PortPlans({"COM1=none", "COM2=echo", "COM3=none", "COM4=none", "COM5=C@1.0"}),
                 {"--no-timing"});
  fs::copy_file(DOWNLOADER_BIN, dir_.File("downloader"));
  fs::copy_file(PIPE_MASTER_BIN, dir_.File("master"));
  dir_.Write("pipe-script.txt",
             "send /NoPrompts /Com5 a.obj\nawait\nsend /NoPrompts a.obj\nawait\nclose\ndrain\n");
  RunOptions options;
  options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
  const RunResult r = RunProgram({dir_.File("downloader"), "/Pipe", "master"}, options);
  EXPECT_FALSE(r.timedOut);
  // The master ends after the tool; give it the time to write its last bytes.
  std::string received;
  for (int i = 0; i < 200; ++i) {
    received = ReadAll(dir_.File("pipe-received.bin"));
    if (received.size() >= 5 && received.compare(received.size() - 5, 5, kEof) == 0) break;
    usleep(50 * 1000);
  }
  const std::string module =
      "PORT=COM5 DEVICE=Quorvatrine C VERSION=v1.0 LOOPBACK=" + ModuleLoopback() + " ECHO=Yes";
  const std::string firstJob = Scan(module) + Err("023-No Quorvatrine D found.");
  const std::string secondJob =
      SortedScanLines(Scan("PORT=COM1 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No") +
                      Scan("PORT=COM2 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=Yes") +
                      Scan("PORT=COM3 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No") +
                      Scan("PORT=COM4 DEVICE=none VERSION=n/a LOOPBACK=No ECHO=No") + Scan(module) +
                      Err("023-No Quorvatrine D found."));
  ASSERT_GE(received.size(), firstJob.size());
  EXPECT_EQ(Visible(received.substr(0, firstJob.size())), Visible(firstJob));
  EXPECT_EQ(Visible(SortedScanLines(received.substr(firstJob.size()))),
            Visible(SortedScanLines(secondJob + kEof)));
}

INSTANTIATE_TEST_SUITE_P(Transports, PortScan, testing::Values("pty", "rfc2217"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
