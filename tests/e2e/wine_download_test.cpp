// Downloader.exe under Wine into simulated modules (the native qvsim) whose ports are
// entered in the Wine prefix as COM ports: output bytes and stored packets compared.
#include <string>
#include <vector>

#include "e2e/wine_fixture.h"
#include "support/host_bench.h"

namespace {

using namespace wine_e2e;

const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";

TEST_F(Wine, DownloadsIntoTheOneModuleOfTheImagesModel) {
  const auto bench = Modules({"COM1=none", "COM2=echo", "COM3=C@1.1", "COM4=B@1.0"});
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const RunResult r = Run({"/NoPrompts", "/Updates", "prog.obj"});
  bench->Stop();
  const std::string expected =
      ScanLine("COM1", "none", "n/a", "No") + ScanLine("COM2", "none", "n/a", "Yes") +
      ScanLine("COM3", "Quorvatrine C", "v1.1", "Yes") +
      ScanLine("COM4", "Quorvatrine B", "v1.0", "Yes") + Evt("104-Downloading to COM3.") +
      Inf("112-SLOT=0 PROGRESS=33%") + Inf("112-SLOT=0 PROGRESS=66%") +
      Inf("112-SLOT=0 PROGRESS=100%") + Inf("112-SLOT=1 PROGRESS=50%") +
      Inf("112-SLOT=1 PROGRESS=100%") + Evt("044-Download successful!");
  EXPECT_EQ(Visible(SortedScanLines(r.out)), Visible(expected));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench->StoredPackets("COM3", s), AsPackets(plan.slots[s]));
  EXPECT_FALSE(bench->HasRecord("COM4", 0));
}

// One module of each model on a port of its own; each job names its port. A slot
// without packets lies between two that have some: it gets no 112 line.
TEST_F(Wine, EveryModelStoresEverySlot) {
  struct Case {
    std::uint8_t model;
    std::string port, device, name, version;
  };
  const std::vector<Case> cases = {
      {2, "COM1", "B@1.0", "Quorvatrine B", "v1.0"},
      {3, "COM2", "C@1.1", "Quorvatrine C", "v1.1"},
      {4, "COM3", "D@1.0", "Quorvatrine D", "v1.0"},
      {5, "COM4", "E@1.3/40", "Quorvatrine E40", "v1.3"},
      {6, "COM5", "F@1.0/24", "Quorvatrine F24", "v1.0"},
      {5, "COM6", "E@1.3/24", "Quorvatrine E24", "v1.3"},
      {6, "COM7", "F@1.0/40", "Quorvatrine F40", "v1.0"},
  };
  std::vector<std::string> plans;
  for (const auto& c : cases) plans.push_back(c.port + "=" + c.device);
  const auto bench = Modules(plans);
  std::vector<qv::ImagePlan> images;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    images.push_back(ModelPlan(c.model, {3, 0, 5}));
    toolDir_.Write("img.obj", Bytes(qv::BuildImage(images.back())));
    const std::string com = "/Com" + c.port.substr(3);
    EXPECT_EQ(Visible(Run({"/NoPrompts", "/Updates", com, "img.obj"}).out),
              Visible(ScanLine(c.port, c.name, c.version) + DownloadLines(images.back(), c.port)));
  }
  bench->Stop();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].device);
    for (int s = 0; s < 3; ++s) {
      SCOPED_TRACE("slot " + std::to_string(s));
      ASSERT_TRUE(bench->HasRecord(cases[i].port, s));
      EXPECT_EQ(bench->StoredPackets(cases[i].port, s), AsPackets(images[i].slots[s]));
    }
  }
}

// Ports from COM10 on exist only in the device namespace.
TEST_F(Wine, DownloadsToATwoDigitPort) {
  const auto bench = Modules({"COM12=C@1.1"});
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const RunResult r = Run({"/Com12", "/NoPrompts", "/Updates", "prog.obj"});
  bench->Stop();
  EXPECT_EQ(Visible(r.out), Visible(ScanLine("COM12", "Quorvatrine C", "v1.1", "Yes") +
                                    DownloadLines(plan, "COM12")));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench->StoredPackets("COM12", s), AsPackets(plan.slots[s]));
}

// Downloads that start and then fail or are refused, each on a port of its own.
TEST_F(Wine, FailedAndRefusedDownloads) {
  qv::ImagePlan acme = ModelPlan(3, {2});
  acme.company = "Acme";
  qv::ImagePlan anonymous = ModelPlan(3, {2});
  anonymous.company = "";
  struct Case {
    std::string port, device;
    qv::ImagePlan plan;
    std::string last;                // the line after 104
    std::vector<int> storedPackets;  // per slot; -1: the slot has no record
  };
  const std::vector<Case> cases = {
      // Packet 2 of slot 1 fails to verify: two of its packets stay stored, and
      // slot 2 is never sent.
      {"COM1",
       "D@1.1,status=1.2=2",
       ModelPlan(4, {2, 4, 3}),
       Err("024-EEPROM verify failure."),
       {2, 2, -1}},
      // The packets acknowledged before the line failed stay stored.
      {"COM2", "B@1.0,status=0.1=7", ModelPlan(2, {3, 3}), Err(k025), {1, -1}},
      {"COM3", "B@1.0,nostatus=0.1", ModelPlan(2, {3, 3}), Err(k025), {1, -1}},
      {"COM4", "B@1.0,vanish=1.0", ModelPlan(2, {3, 3}), Err(k025), {3, 0}},
      {"COM5",
       "C@1.2",
       acme,
       Err("021-Can not download to this version of the device.  Contact Acme for updated "
           "software."),
       {-1}},
      {"COM6",
       "C@1.2",
       anonymous,
       Err("022-Can not download to this version of the device."),
       {-1}},
  };
  std::vector<std::string> plans;
  for (const auto& c : cases) plans.push_back(c.port + "=" + c.device);
  const auto bench = Modules(plans);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    toolDir_.Write("img.obj", Bytes(qv::BuildImage(c.plan)));
    const std::string name = "Quorvatrine " + c.device.substr(0, 1);
    const std::string version = "v" + c.device.substr(2, 3);
    EXPECT_EQ(Visible(Run({"/NoPrompts", "/Com" + c.port.substr(3), "img.obj"}).out),
              Visible(ScanLine(c.port, name, version) + Evt("104-Downloading to " + c.port + ".") +
                      c.last));
  }
  bench->Stop();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    for (std::size_t s = 0; s < c.storedPackets.size(); ++s) {
      SCOPED_TRACE("slot " + std::to_string(s));
      const int n = c.storedPackets[s];
      ASSERT_EQ(bench->HasRecord(c.port, static_cast<int>(s)), n >= 0);
      if (n < 0) continue;
      const Packets all = AsPackets(c.plan.slots[s]);
      EXPECT_EQ(bench->StoredPackets(c.port, static_cast<int>(s)),
                Packets(all.begin(), all.begin() + n));
    }
  }
}

// Jobs that end after the scan, or before it, with nothing sent.
TEST_F(Wine, JobsThatSendNothing) {
  const auto bench = Modules({"COM1=C@1.0", "COM2=C@1.1", "COM3=none", "COM4=echo"});
  struct Case {
    std::string name;
    qv::ImagePlan plan;
    std::vector<std::string> switches;
    std::string expected;
  };
  const std::string both = ScanLine("COM1", "Quorvatrine C", "v1.0") +
                           ScanLine("COM2", "Quorvatrine C", "v1.1") +
                           ScanLine("COM3", "none", "n/a", "No") + ScanLine("COM4", "none", "n/a");
  const std::vector<Case> cases = {
      {"two matching modules",
       ModelPlan(3, {1}),
       {},
       both + Err("026-Duplicate devices found.  Select COM port of desired unit.")},
      {"no module of the model", ModelPlan(2, {1}), {}, both + Err("023-No Quorvatrine B found.")},
      {"the named port holds another model",
       ModelPlan(4, {1}),
       {"/Com2"},
       ScanLine("COM2", "Quorvatrine C", "v1.1") + Err("023-No Quorvatrine D found.")},
      // The low COM numbers open under Wine even without a link in the prefix (its
      // own serial devices stand behind them): a port that is not there is a high one.
      {"a port that is not there",
       ModelPlan(3, {1}),
       {"/Com30"},
       MissingPort("COM30") + Err("023-No Quorvatrine C found.")},
      {"no slots",
       ModelPlan(3, {}),
       {},
       Evt("045-Nothing to download: the image holds no program slots.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolDir_.Write("img.obj", Bytes(qv::BuildImage(c.plan)));
    std::vector<std::string> args = {"/NoPrompts"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back("img.obj");
    EXPECT_EQ(Visible(SortedScanLines(Run(args).out)), Visible(c.expected));
  }
  bench->Stop();
  for (const std::string port : {"COM1", "COM2"}) EXPECT_FALSE(bench->HasRecord(port, 0));
}

// Without a display no window can be shown: the information window counts as
// cancelled, and with /NoInfo the download runs with its boxes unseen.
TEST_F(Wine, InteractiveRunsWithoutADisplay) {
  const auto bench = Modules({"COM1=C@1.1"});
  const qv::ImagePlan plan = SamplePlan();
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  EXPECT_EQ(Visible(Run({"prog.obj"}).out), Visible(Evt("042-User cancelled information dialog.")));
  const RunResult r = Run({"/NoInfo", "/Com1", "prog.obj"});
  bench->Stop();
  EXPECT_EQ(Visible(r.out),
            Visible(ScanLine("COM1", "Quorvatrine C", "v1.1", "Yes") +
                    Evt("104-Downloading to COM1.") + Evt("044-Download successful!")));
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench->StoredPackets("COM1", s), AsPackets(plan.slots[s]));
}

// Not a test but a measurement, run by the Windows stage when DOWNLOADER_WINE_BENCH is
// set: the Windows build against the least a host can do on the same line with the
// line's timing (goal: a ratio of 1.005 or less).
TEST_F(Wine, BenchDownloadAgainstMinimalHost) {
  if (Env("DOWNLOADER_WINE_BENCH").empty()) GTEST_SKIP() << "a benchmark";
  const image::ObjectImage img = qv::BuildImage(ModelPlan(3, std::vector<int>(8, 128)));
  toolDir_.Write("prog.obj", Bytes(img));
  SimBench bench({"COM1=C@1.1"});
  EnterPorts(bench);
  BenchToolAgainstHost("Wine", bench, img, 3, [&](const std::string& out) {
    RunOptions options;
    options.workingDirectory = callerDir_.path();
    options.env = {{"LC_ALL", "C"}};
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.timeoutMs = 120000;
    RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" /NoPrompts /Com1 prog.obj >\"$2\"", wine_,
                tool_, out},
               options);
  });
  bench.Stop();
}

}  // namespace
