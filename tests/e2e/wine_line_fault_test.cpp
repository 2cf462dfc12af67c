// The line-fault table's hang-ups for the Windows comm layer: Downloader.exe under Wine on
// a COM port whose pty goes away in the middle of a download (the board loses power, the
// adapter is pulled). The job must end with 025 and its EOT within its usual timeouts.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/wine_fixture.h"

namespace {

using namespace wine_e2e;
using Clock = std::chrono::steady_clock;

const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";

enum class Fault { kKillSimulator, kHangUpSlave };

struct WineFaultCase {
  const char* name;
  Fault fault;
};

class WineLineFaults : public Wine, public testing::WithParamInterface<WineFaultCase> {};

TEST_P(WineLineFaults, HangUpMidDownloadEndsTheJob) {
  const WineFaultCase& c = GetParam();
  if (c.fault == Fault::kHangUpSlave && !SimBench::CanHangUp()) GTEST_SKIP() << "needs root";
  // With the line's timing, so that the download lasts long enough to be cut.
  SimBench bench({"COM1=C@1.1"});
  EnterPorts(bench);
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(ModelPlan(3, {64, 64}))));
  RunResult r;
  std::thread tool([&] { r = Run({"/NoPrompts", "/Com1", "prog.obj"}); });
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline &&
         !(bench.HasRecord("COM1", 0) && bench.StoredPackets("COM1", 0).size() >= 3)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LT(Clock::now(), deadline) << "the download never started";
  if (c.fault == Fault::kKillSimulator) {
    bench.Kill();
  } else {
    EXPECT_TRUE(bench.HangUp("COM1"));
  }
  tool.join();
  EXPECT_EQ(Visible(r.out), Visible(ScanLine("COM1", "Quorvatrine C", "v1.1") +
                                    Evt("104-Downloading to COM1.") + Err(k025)));
}

INSTANTIATE_TEST_SUITE_P(Wine, WineLineFaults,
                         testing::Values(WineFaultCase{"SimulatorKilled", Fault::kKillSimulator},
                                         WineFaultCase{"HungUp", Fault::kHangUpSlave}),
                         [](const testing::TestParamInfo<WineFaultCase>& info) {
                           return info.param.name;
                         });

// The line trace on Windows: DOWNLOADER_TRACE names the ports (in any case), and each
// event goes to standard error with its tick, as on Linux.
TEST_F(Wine, TraceSettingNamesThePortsToTrace) {
  const auto bench = Modules({"COM1=C@1.1", "COM2=none", "COM3=none", "COM4=none"});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(ModelPlan(4, {2}))));
  const RunResult r = Run(tool_, {"/NoPrompts", "prog.obj"}, RunOptions::Output::File,
                          {{"DOWNLOADER_TRACE", "com1"}});
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(ScanLine("COM1", "Quorvatrine C", "v1.1") +
                    ScanLine("COM2", "none", "n/a", "No") + ScanLine("COM3", "none", "n/a", "No") +
                    ScanLine("COM4", "none", "n/a", "No") + Err("023-No Quorvatrine D found.")));
  std::istringstream err(r.err);
  std::vector<std::string> events;
  for (std::string line; std::getline(err, line);) {
    SCOPED_TRACE(line);
    ASSERT_GT(line.size(), 16u);
    EXPECT_EQ(line.substr(0, 10).find_first_not_of(" 0123456789"), std::string::npos);
    EXPECT_EQ(line.substr(10, 6), " COM1 ");
    events.push_back(line.substr(16));
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "open \\\\.\\COM1");
  for (const char* e : {"settings 9600 8N1", "> 58", "< 58", "> 65", "< 65", "< 66"})
    EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << e;
  EXPECT_EQ(events.back(), "close");
}

}  // namespace
