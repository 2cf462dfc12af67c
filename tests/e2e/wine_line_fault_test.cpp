// The line-fault table's hang-ups for the Windows comm layer: Downloader.exe under Wine on
// a COM port whose pty goes away in the middle of a download (the board loses power, the
// adapter is pulled). The job must end with 025 and its EOT within its usual timeouts.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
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
  if (c.fault == Fault::kHangUpSlave && ::geteuid() != 0) GTEST_SKIP() << "needs root";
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
    const std::string slave = fs::read_symlink(bench.PortsDir() + "/COM1").string();
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(::ioctl(fd, TIOCVHANGUP), 0);
      ::close(fd);
    }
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

}  // namespace
