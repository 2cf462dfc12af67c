// Downloader.exe end to end under Wine: the Windows build run with redirected output,
// its bytes compared, downloads into simulated modules whose ports are entered in the
// Wine prefix as COM ports. Runs only when the Windows stage names the programs:
//   DOWNLOADER_WINE_EXE     the Downloader.exe to test
//   DOWNLOADER_WINE_MASTER  the pipe_master.exe helper (pipe-mode tests)
//   WINEPREFIX              the stage's own prefix (its dosdevices folder gets the ports)
//   DOWNLOADER_WINE         the wine loader (default /usr/bin/wine)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image/image_check.h"
#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Bytes(const image::ObjectImage& img) { return {img.bytes.begin(), img.bytes.end()}; }

const std::string kCrLf = "\r\n";

qv::ImagePlan SamplePlan() {
  qv::ImagePlan plan;
  plan.model = 3;
  plan.company = "Acme Instruments";
  plan.product = "Quorvatrine C";
  plan.firmware = "Demo firmware 1.0";
  plan.compileDate = 45000.0 + 14.5 / 24;  // Wednesday 15 March 2023, 2:30 pm
  plan.intro1 = "Line one\r\n";
  plan.intro2 = "Line two";
  plan.slots = {qv::GeneratedPackets(0, 3), qv::GeneratedPackets(1, 2)};
  return plan;
}

std::string InfoText(const qv::ImagePlan& plan) {
  return "051-COMPANY=" + plan.company + " PRODUCT=" + plan.product + " FIRMWARE=" + plan.firmware +
         " CHECKSUM=" + std::to_string(image::FullImageCrc(qv::BuildImage(plan))) +
         "COMPILEDATE=Wednesday, March 15, 2023, 02:30 pm INTROMESSAGE=" + plan.intro1 +
         plan.intro2 + plan.intro3;
}

// The per-packet lines and the final lines of a download of `plan` to `port`.
std::string DownloadLines(const qv::ImagePlan& plan, const std::string& port) {
  std::string out = Evt("104-Downloading to " + port + ".");
  for (std::size_t s = 0; s < plan.slots.size(); ++s) {
    const std::size_t n = plan.slots[s].size();
    for (std::size_t k = 1; k <= n; ++k)
      out +=
          Inf("112-SLOT=" + std::to_string(s) + " PROGRESS=" + std::to_string(k * 100 / n) + "%");
  }
  return out + Evt("044-Download successful!");
}

std::string ScanLine(const std::string& port, const std::string& device, const std::string& version,
                     const std::string& echo) {
  return Inf("111-PORT=" + port + " DEVICE=" + device + " VERSION=" + version +
             " LOOPBACK=No ECHO=" + echo);
}

// The scan threads finish in any order: their 111 lines are sorted, the rest kept.
std::string ScanLinesSorted(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t next = out.find('\x01', at + 1);
    if (next == std::string::npos) next = out.size();
    lines.push_back(out.substr(at, next - at));
    at = next;
  }
  const auto isScan = [](const std::string& l) { return l.rfind("\x01INF:111-", 0) == 0; };
  const auto first = std::find_if(lines.begin(), lines.end(), isScan);
  const auto last = std::find_if_not(first, lines.end(), isScan);
  std::sort(first, last);
  std::string joined;
  for (const auto& l : lines) joined += l;
  return joined;
}

std::vector<std::vector<std::uint8_t>> AsPackets(const std::vector<qv::Packet>& packets) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& p : packets) out.emplace_back(p.begin(), p.end());
  return out;
}

class Wine : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = Env("DOWNLOADER_WINE_EXE");
    prefix_ = Env("WINEPREFIX");
    if (exe_.empty() || prefix_.empty()) GTEST_SKIP() << "not a Wine run";
    wine_ = Env("DOWNLOADER_WINE").empty() ? "/usr/bin/wine" : Env("DOWNLOADER_WINE");
    tool_ = toolDir_.File("Downloader.exe");
    fs::copy_file(exe_, tool_);
    ClearPorts();
  }
  void TearDown() override {
    if (!prefix_.empty()) ClearPorts();
  }

  // The prefix's COM ports are exactly the bench's.
  void ClearPorts() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(prefix_ + "/dosdevices", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("com", 0) == 0) fs::remove(entry.path(), ec);
    }
  }
  void EnterPorts(const SimBench& bench) {
    for (const auto& entry : fs::directory_iterator(bench.PortsDir())) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      fs::create_symlink(fs::read_symlink(entry.path()), prefix_ + "/dosdevices/" + name);
    }
  }

  RunResult Run(const std::string& tool, const std::vector<std::string>& args,
                RunOptions::Output output = RunOptions::Output::File,
                std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv = {wine_, tool};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = callerDir_.path();
    options.output = output;
    env["LC_ALL"] = "C";
    options.env = env;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.timeoutMs = 120000;
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    return r;
  }
  RunResult Run(const std::vector<std::string>& args,
                RunOptions::Output output = RunOptions::Output::File) {
    return Run(tool_, args, output);
  }

  std::string exe_, prefix_, wine_, tool_;
  TempDir toolDir_;
  TempDir callerDir_;
};

TEST_F(Wine, CommandLineFaultsAreStatusLines) {
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(SamplePlan())));
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"/NoPrompts", "/Bogus"}, "001-Invalid command-line switch: '/Bogus'."},
      // Without /NoPrompts the dialog is tried too; the line is the same.
      {{"/bogus"}, "001-Invalid command-line switch: '/bogus'."},
      {{"/NoPrompts", "/NoInfo"},
       "002-Duplicate or Conflicting command-line switch: '/NoInfo'." + kCrLf +
           "This switch either:" + kCrLf + "1) appears more than once, or" + kCrLf +
           "2) is not allowed in combination with the switches appearing before it."},
      {{"/NoPrompts", "prog.obj", "other.obj"},
       "004-Duplicate command-line option: 'other.obj'." + kCrLf +
           "Only one input filename (object_file or master_file) is allowed."},
      {{"/Updates"},
       "005-Missing parameter required." + kCrLf + "/Updates switch requires /NoPrompts switch."},
      {{"/NoPrompts", "missing"}, "011-File not found: 'missing.obj'."},
      {{"/NoPrompts", "/Com100"}, "001-Invalid command-line switch: '/Com100'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = Run(c.args);
    EXPECT_EQ(Visible(r.out), Visible(Err(c.text)));
  }
}

// A GUI program started with nothing redirected has no output handle: /NoPrompts is
// refused and the tool ends by itself.
TEST_F(Wine, NoOutputHandleEndsQuietly) {
  for (const std::string word : {"/NoPrompts", "/GetInfo", "/Help"}) {
    SCOPED_TRACE(word);
    const RunResult r = Run({word}, RunOptions::Output::Closed);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Wine, GetInfoFromAFileAndFromTheEmbeddedImage) {
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  EXPECT_EQ(Visible(Run({"/GetInfo", "prog.obj"}).out), Visible(Inf(InfoText(plan))));

  qv::ImagePlan embedded = plan;
  embedded.firmware = "Embedded firmware 2.0";
  toolDir_.Write("embed.obj", Bytes(qv::BuildImage(embedded)));
  const std::string carrier = toolDir_.File("Carrier.exe");
  const RunResult made =
      RunProgram({QVIMAGE_BIN, "embed", tool_, toolDir_.File("embed.obj"), carrier});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(Visible(Run(carrier, {"/GetInfo"}).out), Visible(Inf(InfoText(embedded))));
  // A file named on the command line wins over the embedded image.
  EXPECT_EQ(Visible(Run(carrier, {"/GetInfo", "prog.obj"}).out), Visible(Inf(InfoText(plan))));
  // Without an embedded image and without a file there is nothing to download.
  EXPECT_EQ(Visible(Run({"/NoPrompts"}).out),
            Visible(Err("027-Object code not embedded.  Must specify object code file name.")));
}

TEST_F(Wine, DownloadsIntoTheOneModuleOfTheImagesModel) {
  SimBench bench({"COM1=none", "COM2=echo", "COM3=C@1.1", "COM4=B@1.0"});
  EnterPorts(bench);
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const RunResult r = Run({"/NoPrompts", "/Updates", "prog.obj"});
  bench.Stop();
  const std::string expected =
      ScanLine("COM1", "none", "n/a", "No") + ScanLine("COM2", "none", "n/a", "Yes") +
      ScanLine("COM3", "Quorvatrine C", "v1.1", "Yes") +
      ScanLine("COM4", "Quorvatrine B", "v1.0", "Yes") + DownloadLines(plan, "COM3");
  EXPECT_EQ(Visible(ScanLinesSorted(r.out)), Visible(expected));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench.StoredPackets("COM3", s), AsPackets(plan.slots[s]));
  EXPECT_FALSE(bench.HasRecord("COM4", 0));
}

// Without a display no window can be shown: the information window counts as
// cancelled, and with /NoInfo the download runs with its boxes unseen.
TEST_F(Wine, InteractiveRunsWithoutADisplay) {
  SimBench bench({"COM1=C@1.1"});
  EnterPorts(bench);
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  EXPECT_EQ(Visible(Run({"prog.obj"}).out), Visible(Evt("042-User cancelled information dialog.")));
  const RunResult r = Run({"/NoInfo", "/Com1", "prog.obj"});
  bench.Stop();
  EXPECT_EQ(Visible(r.out),
            Visible(ScanLine("COM1", "Quorvatrine C", "v1.1", "Yes") +
                    Evt("104-Downloading to COM1.") + Evt("044-Download successful!")));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench.StoredPackets("COM1", s), AsPackets(plan.slots[s]));
}

// Ports from COM10 on exist only in the device namespace.
TEST_F(Wine, DownloadsToATwoDigitPort) {
  SimBench bench({"COM12=C@1.1"});
  EnterPorts(bench);
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const RunResult r = Run({"/Com12", "/NoPrompts", "/Updates", "prog.obj"});
  bench.Stop();
  EXPECT_EQ(Visible(r.out), Visible(ScanLine("COM12", "Quorvatrine C", "v1.1", "Yes") +
                                    DownloadLines(plan, "COM12")));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench.StoredPackets("COM12", s), AsPackets(plan.slots[s]));
}

TEST_F(Wine, RefusedAndFailedDownloads) {
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  {
    // Every port of the scan is the bench's: what Wine makes of a port that is not
    // there depends on the machine's own serial devices.
    SimBench bench({"COM1=B@1.0", "COM2=none", "COM3=echo", "COM4=D@1.2"});
    EnterPorts(bench);
    const RunResult r = Run({"/NoPrompts", "prog.obj"});
    EXPECT_EQ(
        Visible(ScanLinesSorted(r.out)),
        Visible(ScanLine("COM1", "Quorvatrine B", "v1.0", "Yes") +
                ScanLine("COM2", "none", "n/a", "No") + ScanLine("COM3", "none", "n/a", "Yes") +
                ScanLine("COM4", "Quorvatrine D", "v1.2", "Yes") +
                Err("023-No Quorvatrine C found.")));
    ClearPorts();
  }
  {
    SimBench bench({"COM2=C@1.1,status=1.1=2"});
    EnterPorts(bench);
    const RunResult r = Run({"/Com2", "/NoPrompts", "prog.obj"});
    bench.Stop();
    EXPECT_EQ(Visible(r.out),
              Visible(ScanLine("COM2", "Quorvatrine C", "v1.1", "Yes") +
                      Evt("104-Downloading to COM2.") + Err("024-EEPROM verify failure.")));
    EXPECT_EQ(bench.StoredPackets("COM2", 0), AsPackets(plan.slots[0]));
  }
}

// A master program built for Windows drives the tool over the two pipes.
TEST_F(Wine, PipeModeWithAWindowsMasterProgram) {
  const std::string master = Env("DOWNLOADER_WINE_MASTER");
  if (master.empty()) GTEST_SKIP() << "no master program";
  fs::copy_file(master, toolDir_.File("master.exe"));
  SimBench bench({"COM3=C@1.1"});
  EnterPorts(bench);
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  toolDir_.Write("script",
                 "/NoPrompts /Updates /Com3 prog.obj\n"
                 "\t/NoPrompts  missing \n"
                 "/GetInfo prog.obj\n");
  const std::string transcript = toolDir_.File("transcript");
  const RunResult r = Run(tool_, {"/Pipe", "master"}, RunOptions::Output::File,
                          {{"PIPE_MASTER_SCRIPT", toolDir_.File("script")},
                           {"PIPE_MASTER_TRANSCRIPT", transcript},
                           {"PIPE_MASTER_HANDLES", toolDir_.File("handles")}});
  bench.Stop();
  EXPECT_EQ(r.out, "");
  // The master sees the end of its input once the tool has ended: it holds no copy
  // of the tool's own pipe ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(transcript + ".done") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(transcript + ".done"));
  // Its standard error is not the tool's business: Wine gives the new console's.
  EXPECT_EQ(ReadAll(toolDir_.File("handles")).rfind("stdin=pipe stdout=pipe stderr=", 0), 0u);
  EXPECT_EQ(Visible(ReadAll(transcript)),
            Visible(ScanLine("COM3", "Quorvatrine C", "v1.1", "Yes") + DownloadLines(plan, "COM3") +
                    Err("011-File not found: 'missing.obj'.") + Inf(InfoText(plan))));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench.StoredPackets("COM3", s), AsPackets(plan.slots[s]));
}

}  // namespace
