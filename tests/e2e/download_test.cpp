// Downloads end to end: the real tool against simulated modules (qvsim), the
// output bytes and the packets each module stored compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/host_bench.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Packets = std::vector<std::vector<std::uint8_t>>;

// Compared as a whole line, number and double space included. Three quite different faults in
// CommunicationFailures must all end in this one text.
const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";

// Over RFC 2217 the board's RTS-DSR link shows in the loopback column.
std::string PortLine(const std::string &port, const std::string &device, const std::string &version,
                     const std::string &echo = "Yes") {
  // LOOPBACK=Yes is fixed here, so this helper only fits ports served over rfc2217. The test that
  // also runs over a pty builds its line by hand.
  return Inf("111-PORT=" + port + " DEVICE=" + device + " VERSION=" + version +
             " LOOPBACK=Yes ECHO=" + echo);
}
// A scan without a /ComN switch reports COM1 to COM4, so a test with two modules must also expect
// this line for each of the two ports that have no entry.
std::string Missing(const std::string &port) {
  return Inf("111-PORT=" + port + " DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a");
}

class Download : public testing::Test {
 protected:
  // The tool is copied into the folder that receives img.obj, because the tests name the image
  // without a path. copy_file throws on failure, which fails the test before its body runs.
  void SetUp() override { fs::copy_file(DOWNLOADER_BIN, dir_.File("downloader")); }

  void WriteImage(const qv::ImagePlan &plan) {
    // The file name is fixed, so tests that loop over plans rely on each call replacing the image
    // of the round before.
    const image::ObjectImage img = qv::BuildImage(plan);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }
  RunResult Run(const SimBench &bench, const std::vector<std::string> &args) {
    std::vector<std::string> argv{dir_.File("downloader")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    // The image is not in this folder, so a run only succeeds if the tool looks for img.obj beside
    // its own program file.
    options.workingDirectory = "/";
    options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    // Failed downloads pass through here too: the tool exits with 0 either way, and the outcome is
    // read from its output lines. EXPECT is used because ASSERT cannot return from a function with
    // a result.
    EXPECT_EQ(r.exitCode, 0);
    return r;
  }
  // Turns the planned packets into the type StoredPackets is compared with. The slot must exist in
  // the plan, as the index is not checked; a slot without packets gives an empty list.
  static Packets Expected(const qv::ImagePlan &plan, int slot) {
    Packets out;
    for (const auto &p : plan.slots[static_cast<std::size_t>(slot)])
      out.emplace_back(p.begin(), p.end());
    return out;
  }

  TempDir dir_;
};

struct ModelCase {
  std::uint8_t model;
  std::string device;  // qvsim's module
  std::string name;    // as the scan shows it
  std::string version;
};

TEST_F(Download, EveryModelStoresEverySlot) {
  const std::vector<ModelCase> cases = {
      {2, "B@1.0", "Quorvatrine B", "v1.0"},      {3, "C@1.1", "Quorvatrine C", "v1.1"},
      {4, "D@1.0", "Quorvatrine D", "v1.0"},      {5, "E@1.3/40", "Quorvatrine E40", "v1.3"},
      {6, "F@1.0/24", "Quorvatrine F24", "v1.0"},
  };
  // Over a pty the module tells exchanges apart by pauses; over RFC 2217 by the reset
  // pulse itself, and the board's RTS-DSR link shows.
  struct Transport {
    std::string option, loopback;
  };
  for (const Transport &t : {Transport{"", "No"}, Transport{",rfc2217", "Yes"}})
    for (const auto &c : cases) {
      SCOPED_TRACE(c.device + t.option);
      // The middle slot is empty on purpose: it has to be recorded by the module although it holds
      // no packets.
      const qv::ImagePlan plan = qv::ModelPlan(c.model, {3, 0, 5});
      WriteImage(plan);
      SimBench bench({"COM1=" + c.device + t.option}, {"--no-timing"});
      const RunResult r = Run(bench, {"/NoPrompts", "/Com1", "img.obj"});
      EXPECT_EQ(Visible(r.out),
                Visible(Inf("111-PORT=COM1 DEVICE=" + c.name + " VERSION=" + c.version +
                            " LOOPBACK=" + t.loopback + " ECHO=Yes") +
                        Evt("104-Downloading to COM1.") + Evt("044-Download successful!")));
      bench.Stop();
      for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        // Tells an empty slot that was sent from one that never arrived, which comparing packet
        // lists alone may not show.
        ASSERT_TRUE(bench.HasRecord("COM1", s));
        EXPECT_EQ(bench.StoredPackets("COM1", s), Expected(plan, s));
      }
    }
}

TEST_F(Download, UpdatesReportEveryPacket) {
  const qv::ImagePlan plan = qv::ModelPlan(3, {3, 2});
  WriteImage(plan);
  SimBench bench({"COM2=C@1.0,rfc2217"}, {"--no-timing"});
  const RunResult r = Run(bench, {"/NoPrompts", "/Updates", "/Com2", "img.obj"});
  // Progress is rounded down: in a slot of three packets, two of three is 66.67 and must print as
  // 66%. The count starts again with each slot.
  EXPECT_EQ(Visible(r.out),
            Visible(PortLine("COM2", "Quorvatrine C", "v1.0") + Evt("104-Downloading to COM2.") +
                    Inf("112-SLOT=0 PROGRESS=33%") + Inf("112-SLOT=0 PROGRESS=66%") +
                    Inf("112-SLOT=0 PROGRESS=100%") + Inf("112-SLOT=1 PROGRESS=50%") +
                    Inf("112-SLOT=1 PROGRESS=100%") + Evt("044-Download successful!")));
}

// Packet 2 of slot 1 fails to verify: two of its packets stay stored, its end
// byte is sent, and slot 2 is never sent.
TEST_F(Download, VerifyFailureStopsAtThatPacket) {
  const qv::ImagePlan plan = qv::ModelPlan(4, {2, 4, 3});
  WriteImage(plan);
  // The fault reads slot.packet=status, both counted from 0, so 1.2 is the third of the four
  // packets in the second slot. Status 2 is reported as error 024.
  SimBench bench({"COM1=D@1.1,status=1.2=2,rfc2217"}, {"--no-timing"});
  const RunResult r = Run(bench, {"/NoPrompts", "/Com1", "img.obj"});
  EXPECT_EQ(Visible(r.out),
            Visible(PortLine("COM1", "Quorvatrine D", "v1.1") + Evt("104-Downloading to COM1.") +
                    Err("024-EEPROM verify failure.")));
  bench.Stop();
  EXPECT_EQ(bench.StoredPackets("COM1", 0), Expected(plan, 0));
  // Held in a variable because both iterators below must come from the same vector; two calls to
  // Expected would give two unrelated ones.
  const Packets slot1 = Expected(plan, 1);
  const Packets first2(slot1.begin(), slot1.begin() + 2);
  EXPECT_EQ(bench.StoredPackets("COM1", 1), first2);
  EXPECT_FALSE(bench.HasRecord("COM1", 2));
}

TEST_F(Download, CommunicationFailures) {
  // Slot and packet count from 0, so the plan needs two slots and at least two packets in the
  // first for every fault to be reached. Status 7 ends in 025, unlike status 2.
  const std::vector<std::string> faults = {"status=0.1=7", "nostatus=0.1", "vanish=1.0"};
  for (const auto &fault : faults) {
    SCOPED_TRACE(fault);
    const qv::ImagePlan plan = qv::ModelPlan(2, {3, 3});
    WriteImage(plan);
    SimBench bench({"COM3=B@1.0,rfc2217," + fault}, {"--no-timing"});
    const RunResult r = Run(bench, {"/NoPrompts", "/Com3", "img.obj"});
    EXPECT_EQ(Visible(r.out), Visible(PortLine("COM3", "Quorvatrine B", "v1.0") +
                                      Evt("104-Downloading to COM3.") + Err(k025)));
  }
}

TEST_F(Download, VersionNotAllowed) {
  struct Case {
    std::string company, line;
  };
  // The image's company name selects the message: a name is inserted into 021, an empty one gives
  // the shorter 022.
  const std::vector<Case> cases = {
      {"Acme",
       "021-Can not download to this version of the device.  Contact "
       "Acme for updated "
       "software."},
      {"", "022-Can not download to this version of the device."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    qv::ImagePlan plan = qv::ModelPlan(3, {2});
    plan.company = c.company;
    WriteImage(plan);
    // The same kind of plan downloads to versions 1.0 and 1.1 in other tests; 1.2 is what gets
    // refused here.
    SimBench bench({"COM1=C@1.2,rfc2217"}, {"--no-timing"});
    const RunResult r = Run(bench, {"/NoPrompts", "/Com1", "img.obj"});
    EXPECT_EQ(Visible(r.out), Visible(PortLine("COM1", "Quorvatrine C", "v1.2") +
                                      Evt("104-Downloading to COM1.") + Err(c.line)));
    bench.Stop();
    // The refusal comes after the 104 line, so the missing record is what proves that no slot was
    // stored.
    EXPECT_FALSE(bench.HasRecord("COM1", 0));
  }
}

TEST_F(Download, NoModuleOfTheImageModel) {
  WriteImage(qv::ModelPlan(4, {1}));
  SimBench bench({"COM1=C@1.0,rfc2217"}, {"--no-timing"});
  const RunResult r = Run(bench, {"/NoPrompts", "/Com1", "img.obj"});
  // The module found is still listed, while the error names the model the image wants. No 104 line
  // may appear.
  EXPECT_EQ(Visible(r.out), Visible(PortLine("COM1", "Quorvatrine C", "v1.0") +
                                    Err("023-No Quorvatrine D found.")));
}

TEST_F(Download, TwoMatchingModulesWithoutPrompts) {
  WriteImage(qv::ModelPlan(3, {1}));
  SimBench bench({"COM1=C@1.0,rfc2217", "COM2=C@1.1,rfc2217"}, {"--no-timing"});
  const RunResult r = Run(bench, {"/NoPrompts", "img.obj"});
  // Several ports are scanned, so their lines are sorted before the comparison with the list in
  // port order.
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(PortLine("COM1", "Quorvatrine C", "v1.0") +
                    PortLine("COM2", "Quorvatrine C", "v1.1") + Missing("COM3") + Missing("COM4") +
                    Err("026-Duplicate devices found.  Select COM port of desired unit.")));
  bench.Stop();
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
  EXPECT_FALSE(bench.HasRecord("COM2", 0));
}

TEST_F(Download, ImageWithoutSlots) {
  WriteImage(qv::ModelPlan(3, {}));
  SimBench bench({"COM1=C@1.0,rfc2217"}, {"--no-timing"});
  const RunResult r = Run(bench, {"/NoPrompts", "img.obj"});
  // No 111 line is expected although no port was chosen: the job ends before any scan is reported.
  EXPECT_EQ(Visible(r.out),
            Visible(Evt("045-Nothing to download: the image holds no program slots.")));
}

}  // namespace

namespace {

// The example master program drives several downloads through pipe mode and
// sums them up.
TEST_F(Download, ExampleMasterProgramRunsItsJobList) {
  const qv::ImagePlan plan = qv::ModelPlan(3, {2, 1});
  WriteImage(plan);
  fs::copy_file(EXAMPLE_MASTER_BIN, dir_.File("master"));
  // Five lines but three jobs: the comment and the blank line do not count. The missing file in
  // the middle shows that a failed job does not stop the next.
  dir_.Write("jobs.txt", "# station 1\nimg.obj\n\nmissing.obj\nimg.obj\n");
  SimBench bench({"COM1=C@1.0,rfc2217"}, {"--no-timing"});
  std::vector<std::string> argv{dir_.File("downloader"), "/Pipe", "master"};
  RunOptions options;
  // As a line runs it: from the station's folder, which the master program shares.
  options.workingDirectory = dir_.path();
  options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
  options.env["MASTER_SWITCHES"] = "/NoPrompts /Com1";
  const RunResult r = RunProgram(argv, options);
  EXPECT_FALSE(r.timedOut);
  // In pipe mode the tool's lines go to the master program, so nothing may reach standard output.
  EXPECT_EQ(r.out, "");
  // The tool does not wait for its master program: its report is complete when
  // written.
  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    report = fs::exists(dir_.File("report.txt")) ? ReadAll(dir_.File("report.txt")) : "";
    // This text stands only in the report's last line, so a half-written report keeps the loop
    // going. After the deadline the comparison below fails and shows what was written.
    if (report.find("job(s)") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Each job shows its final line first and earlier ones indented below it; the missing file has
  // no earlier line.
  EXPECT_EQ(report,
            "OK    img.obj  EVT 044-Download successful!\n"
            "        104-Downloading to COM1.\n"
            "FAIL  missing.obj  ERR 011-File not found: 'missing.obj'.\n"
            "OK    img.obj  EVT 044-Download successful!\n"
            "        104-Downloading to COM1.\n"
            "3 job(s): 2 succeeded, 1 failed\n");
  bench.Stop();
  // Slot 1 was downloaded twice, yet must hold one plan's packets: the second download replaces
  // the first instead of adding to it.
  EXPECT_EQ(bench.StoredPackets("COM1", 1), Expected(plan, 1));
}

// Not a test but a measurement, run when DOWNLOADER_BENCH is set: the tool against the
// least a host can do on the same line with the line's timing (goal: a ratio of 1.005
// or less).
TEST_F(Download, BenchAgainstMinimalHost) {
  if (std::getenv("DOWNLOADER_BENCH") == nullptr) GTEST_SKIP() << "a benchmark";
  // Eight slots of 128 packets, 1024 in all, keep the line busy long enough for a small ratio to
  // be measurable.
  const image::ObjectImage img = qv::BuildImage(qv::ModelPlan(3, std::vector<int>(8, 128)));
  dir_.Write("bench.obj", img.bytes.data(), img.bytes.size());
  // Without --no-timing, unlike the other benches here, since the line's timing is part of what is
  // measured.
  SimBench bench({"COM1=C@1.1"});
  BenchToolAgainstHost("native", bench, img, 3, [&](const std::string &out) {
    RunOptions options;
    options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
    options.timeoutMs = 120000;
    // The arguments after the script become $0, $1 and $2: tool, image and output file. The quotes
    // keep paths with spaces whole, and exec replaces the shell so that it does not linger beside
    // the tool.
    RunProgram({"/bin/sh", "-c", "exec \"$0\" /NoPrompts /Com1 \"$1\" >\"$2\"",
                dir_.File("downloader"), dir_.File("bench.obj"), out},
               options);
  });
  bench.Stop();
}

}  // namespace
