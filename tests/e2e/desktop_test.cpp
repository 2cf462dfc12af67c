// The Qt windows end to end: the real tool on an X server of its own with a window
// manager, driven as a person drives it (windows found by title, clicks at the places the
// layout rules give, keys), against simulated modules; the status lines compared byte
// for byte and the packets each module stored checked. With DOWNLOADER_SCREENSHOTS set
// to a folder, each window is also saved there as a PNG.
#include "support/desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"
#include "support/timed_runs.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

#ifdef DOWNLOADER_QT_MODULE_FILE
constexpr bool kQtBuild = true;
constexpr const char* kQtModule = DOWNLOADER_QT_MODULE_FILE;
#else
constexpr bool kQtBuild = false;
constexpr const char* kQtModule = "";
#endif

using Packets = std::vector<std::vector<std::uint8_t>>;

const std::string kTitle = "Acme - Quorvatrine C Loader v1.6";
const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";

// The client heights of the progress window with four ports: the choice presentation,
// and the progress presentation with two slots (outer heights less the caption and frame).
constexpr int kChoiceHeight = 76 + 17 + 99 + 15 + 25 + 37 - 25;
constexpr int kGridTopInChoice = 76 + 17;

std::string PortLine(const std::string& port, const std::string& device,
                     const std::string& version) {
  return Inf("111-PORT=" + port + " DEVICE=" + device + " VERSION=" + version +
             " LOOPBACK=No ECHO=Yes");
}
std::string Missing(const std::string& port) {
  return Inf("111-PORT=" + port + " DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a");
}

class DesktopRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kQtBuild) desktop_ = new Desktop();
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override {
    if (!kQtBuild) GTEST_SKIP() << "built without Qt";
    ASSERT_TRUE(desktop_->Ready()) << desktop_->Why();
    fs::copy_file(DOWNLOADER_BIN, dir_.File("downloader"));
    fs::copy_file(kQtModule, dir_.File(fs::path(kQtModule).filename().string()));
    fs::create_directory(dir_.File("runtime"));
    ::chmod(dir_.File("runtime").c_str(), 0700);
    plan_ = qv::ModelPlan(3, {4, 3});
    // Wider than the design's field in Qt's font: the information window widens for it.
    plan_.firmware = "Line controller firmware v2.4.1 (stable build)";
    plan_.intro1 = "Line controller firmware for the Quorvatrine C.\r\n";
    plan_.intro2 = "Connect the module to its serial port and power it, then press Download.";
    const image::ObjectImage img = qv::BuildImage(plan_);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }

  // Starts the tool on the desktop; the result comes when it has ended.
  // Without `runtimeDir` the tool starts as root often does, without XDG_RUNTIME_DIR;
  // `env` adds to the tool's environment.
  std::future<RunResult> Start(const SimBench& bench, const std::vector<std::string>& args,
                               bool runtimeDir = true,
                               const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{dir_.File("downloader")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = "/";
    options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
    options.env["DISPLAY"] = desktop_->Display();
    if (runtimeDir) {
      options.env["XDG_RUNTIME_DIR"] = dir_.File("runtime");
    } else {
      options.unsetEnv = {"XDG_RUNTIME_DIR"};
    }
    for (const auto& [name, value] : env) options.env[name] = value;
    options.timeoutMs = 90000;
    return std::async(std::launch::async, [argv, options] { return RunProgram(argv, options); });
  }
  static RunResult Finish(std::future<RunResult>& run) {
    RunResult r = run.get();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    return r;
  }
  void Shot(const std::string& window, const std::string& name) {
    const char* folder = std::getenv("DOWNLOADER_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0' || window.empty()) return;
    desktop_->Screenshot(window, std::string(folder) + "/" + name);
  }
  // The information window's Download button, clicked at its place.
  void ClickDownload() {
    const std::string info = desktop_->WaitForWindow(kTitle);
    ASSERT_FALSE(info.empty());
    Shot(info, "qt-info-window.png");
    // The button keeps its place from the window's right edge (at 191 of 368 in the
    // design) however far the window widened.
    desktop_->Click(info, desktop_->Geometry(info).width - (376 - 8 - 191) + 37, 295 + 12);
  }
  Packets Expected(int slot) const {
    Packets out;
    for (const auto& p : plan_.slots[static_cast<std::size_t>(slot)])
      out.emplace_back(p.begin(), p.end());
    return out;
  }
  // Waits for the choice between modules (a message of three lines or more above the
  // grid of four ports); the window's id.
  std::string WaitForChoice() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string w = desktop_->WaitForWindow("Download Progress", 1000);
      if (!w.empty() && desktop_->Geometry(w).height >= kChoiceHeight) return w;
    }
    return "";
  }
  // Whether two windows' frames overlap on the screen.
  bool Overlap(const std::string& a, const std::string& b) const {
    const WindowGeometry p = desktop_->FrameGeometry(a), q = desktop_->FrameGeometry(b);
    return p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height &&
           q.y < p.y + p.height;
  }

  static Desktop* desktop_;
  TempDir dir_;
  qv::ImagePlan plan_;
};

Desktop* DesktopRun::desktop_ = nullptr;

TEST_F(DesktopRun, OneModuleFromTheInformationWindowToTheSuccessBox) {
  SimBench bench({"COM2=C@1.1"}, {"--no-timing"});
  auto run = Start(bench, {dir_.File("img.obj")});
  ClickDownload();
  const std::string box = desktop_->WaitForWindow("Downloader", 60000);
  ASSERT_FALSE(box.empty());
  Shot(desktop_->WaitForWindow("Download Progress"), "qt-progress-window.png");
  Shot(box, "qt-success-box.png");
  desktop_->Key(box, "Return");
  const RunResult r = Finish(run);
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(Evt("101-User selected download from information dialog.") + Missing("COM1") +
                    PortLine("COM2", "Quorvatrine C", "v1.1") + Missing("COM3") + Missing("COM4") +
                    Evt("104-Downloading to COM2.") + Evt("044-Download successful!")));
  bench.Stop();
  for (int s = 0; s < 2; ++s) {
    ASSERT_TRUE(bench.HasRecord("COM2", s));
    EXPECT_EQ(bench.StoredPackets("COM2", s), Expected(s));
  }
}

TEST_F(DesktopRun, TwoModulesGreyRowPortColumnEnter) {
  SimBench bench({"COM1=C@1.1", "COM2=B@1.0", "COM3=C@1.1"}, {"--no-timing"});
  auto run = Start(bench, {dir_.File("img.obj")});
  ClickDownload();
  const std::string choice = WaitForChoice();
  ASSERT_FALSE(choice.empty());
  Shot(choice, "qt-choice.png");
  const WindowGeometry g = desktop_->Geometry(choice);
  const int gridWidth = g.width + 6 - 21 - 26;
  auto rowY = [](int row) { return kGridTopInChoice + 2 + row * 19 + 9; };
  // The grey COM2 row in the Device Type column: nothing is selected.
  desktop_->Click(choice, 21 + gridWidth * 3 / 10, rowY(2));
  desktop_->Key(choice, "Return");
  // The fixed Port column of COM3 selects that row; Enter presses Download.
  desktop_->Click(choice, 21 + 2 + 10, rowY(3));
  Shot(choice, "qt-choice-selected.png");
  desktop_->Key(choice, "Return");
  const std::string box = desktop_->WaitForWindow("Downloader", 60000);
  ASSERT_FALSE(box.empty());
  desktop_->Key(box, "Return");
  const RunResult r = Finish(run);
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(Evt("101-User selected download from information dialog.") +
                    PortLine("COM1", "Quorvatrine C", "v1.1") +
                    PortLine("COM2", "Quorvatrine B", "v1.0") +
                    PortLine("COM3", "Quorvatrine C", "v1.1") + Missing("COM4") +
                    Evt("102-Duplicate devices found.") + Evt("103-User selected device on COM3.") +
                    Evt("104-Downloading to COM3.") + Evt("044-Download successful!")));
  bench.Stop();
  for (int s = 0; s < 2; ++s) {
    ASSERT_TRUE(bench.HasRecord("COM3", s));
    EXPECT_EQ(bench.StoredPackets("COM3", s), Expected(s));
    EXPECT_FALSE(bench.HasRecord("COM1", s));
  }
}

// A product of its own (no Version column, a narrower window) on two modules: the
// message keeps inside the window, the cut names end in "...", and a double click on
// the COM3 row chooses it as the button would.
TEST_F(DesktopRun, ADoubleClickChoosesARowOfTheNarrowerChoice) {
  plan_.product = "Widget Controller Deluxe 2000";
  const image::ObjectImage img = qv::BuildImage(plan_);
  dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  SimBench bench({"COM1=C@1.1", "COM2=B@1.0", "COM3=C@1.1"}, {"--no-timing"});
  auto run = Start(bench, {"/NoInfo", dir_.File("img.obj")});
  const std::string choice = WaitForChoice();
  ASSERT_FALSE(choice.empty());
  Shot(choice, "qt-choice-own-product.png");
  const WindowGeometry g = desktop_->Geometry(choice);
  // Nothing is drawn in the right margin beside the message: its text stays inside.
  EXPECT_EQ(desktop_->Colours(choice, g.width - 7, 12, 6, 39), 1);
  const int gridTop = g.height - (99 + 15 + 25 + 37 - 25);
  const int rowY = gridTop + 2 + 3 * 19 + 9;
  desktop_->Xdotool({"mousemove", "--window", choice, "100", std::to_string(rowY), "click",
                     "--repeat", "2", "--delay", "80", "1"});
  const std::string box = desktop_->WaitForWindow("Downloader", 60000);
  ASSERT_FALSE(box.empty());
  desktop_->Key(box, "Return");
  const RunResult r = Finish(run);
  EXPECT_NE(r.out.find("103-User selected device on COM3."), std::string::npos) << Visible(r.out);
  EXPECT_NE(r.out.find("044-Download successful!"), std::string::npos) << Visible(r.out);
  bench.Stop();
  EXPECT_TRUE(bench.HasRecord("COM3", 0));
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
}

// The error boxes open beside the progress window, so that the grid row and the gauges
// they speak of stay in view: 025 (the module fell silent during the slots) and 021
// (its version may not be written).
TEST_F(DesktopRun, ErrorBoxesOpenBesideTheProgressWindow) {
  const struct {
    std::string module, code, shot;
  } cases[] = {
      {"C@1.1,vanish=0.2", "025-", "qt-error-025.png"},
      {"C@1.2", "021-", "qt-error-021.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SimBench bench({"COM1=" + c.module}, {"--no-timing"});
    auto run = Start(bench, {"/NoInfo", "/Com1", dir_.File("img.obj")});
    const std::string error = desktop_->WaitForWindow("Error", 60000);
    ASSERT_FALSE(error.empty());
    const std::string progress = desktop_->WaitForWindow("Download Progress");
    ASSERT_FALSE(progress.empty());
    // The window manager has the box's place once it stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (const char* folder = std::getenv("DOWNLOADER_SCREENSHOTS"); folder != nullptr && *folder) {
      desktop_->Xdotool({"mousemove", "0", "0"});
      RunOptions x;
      x.env["DISPLAY"] = desktop_->Display();
      x.timeoutMs = 20000;
      RunProgram({"/usr/bin/import", "-window", "root", "-crop", "800x460+240+110", "+repage",
                  std::string(folder) + "/" + c.shot},
                 x);
    }
    const WindowGeometry e = desktop_->FrameGeometry(error), p = desktop_->FrameGeometry(progress);
    EXPECT_FALSE(Overlap(error, progress))
        << "box " << e.x << "," << e.y << " " << e.width << "x" << e.height << ", window " << p.x
        << "," << p.y << " " << p.width << "x" << p.height;
    desktop_->Key(error, "Return");
    const RunResult r = Finish(run);
    EXPECT_NE(r.out.find(c.code), std::string::npos) << Visible(r.out);
    bench.Stop();
  }
}

TEST_F(DesktopRun, TheCloseBoxCancelsTheChoice) {
  SimBench bench({"COM1=C@1.1", "COM3=C@1.1"}, {"--no-timing"});
  auto run = Start(bench, {dir_.File("img.obj")});
  ClickDownload();
  const std::string choice = WaitForChoice();
  ASSERT_FALSE(choice.empty());
  // The window manager's close button, at the right end of the title bar.
  const WindowGeometry g = desktop_->FrameGeometry(choice);
  desktop_->ClickScreen(g.x + g.width - 14, g.y + 10);
  const RunResult r = Finish(run);
  EXPECT_EQ(
      Visible(SortedScanLines(r.out)),
      Visible(Evt("101-User selected download from information dialog.") +
              PortLine("COM1", "Quorvatrine C", "v1.1") + Missing("COM2") +
              PortLine("COM3", "Quorvatrine C", "v1.1") + Missing("COM4") +
              Evt("102-Duplicate devices found.") + Evt("033-User cancelled device selection.")));
  bench.Stop();
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
  EXPECT_FALSE(bench.HasRecord("COM3", 0));
}

// The end of the scan hides "Scanning..." and repaints before the box that follows it
// (no module of the image's model): the box stands over the filled grid alone.
TEST_F(DesktopRun, TheScansEndHidesItsCaptionBeforeTheBox) {
  SimBench bench({"COM1=B@1.0"}, {"--no-timing"});
  auto run = Start(bench, {"/NoInfo", "/Com1", dir_.File("img.obj")});
  const std::string error = desktop_->WaitForWindow("Error", 60000);
  ASSERT_FALSE(error.empty());
  const std::string progress = desktop_->WaitForWindow("Download Progress");
  ASSERT_FALSE(progress.empty());
  Shot(progress, "qt-scan-ended.png");
  // The right part of where "Scanning..." stands (beside "Port Status:", 10 pixels down).
  EXPECT_EQ(desktop_->Colours(progress, 130, 10, 50, 10), 1);
  desktop_->Key(error, "Return");
  const RunResult r = Finish(run);
  EXPECT_EQ(Visible(r.out), Visible(PortLine("COM1", "Quorvatrine B", "v1.0") +
                                    Err("023-No Quorvatrine C found.")));
}

// The window moved half off the screen and back while the slots go out: what came back
// into view is painted again within a few frames, not left black until the end.
TEST_F(DesktopRun, WhatIsUncoveredDuringTheTransferIsPaintedAgain) {
  const image::ObjectImage img = qv::BuildImage(qv::ModelPlan(3, {100, 100}));
  dir_.Write("long.obj", img.bytes.data(), img.bytes.size());
  SimBench bench({"COM1=C@1.1"});  // with the line's timing: the transfer takes seconds
  auto run = Start(bench, {"/NoInfo", "/Com1", dir_.File("long.obj")});
  const std::string progress = desktop_->WaitForWindow("Download Progress", 60000);
  ASSERT_FALSE(progress.empty());
  // Well into the first slot.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const WindowGeometry frame = desktop_->FrameGeometry(progress);
  desktop_->Xdotool({"windowmove", progress, "-300", std::to_string(frame.y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  desktop_->Xdotool({"windowmove", progress, std::to_string(frame.x), std::to_string(frame.y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Shot(progress, "qt-uncovered.png");
  // "Port Status:" and the grid's header, which were off the screen.
  EXPECT_GT(desktop_->Colours(progress, 21, 8, 120, 30), 2);
  const std::string box = desktop_->WaitForWindow("Downloader", 60000);
  ASSERT_FALSE(box.empty());
  desktop_->Key(box, "Return");
  const RunResult r = Finish(run);
  EXPECT_NE(r.out.find("044-Download successful!"), std::string::npos) << Visible(r.out);
  bench.Stop();
}

// A desktop scaled by 1.5 or 2 on a 1024 x 768 screen: the windows that would run off the
// screen at their designed places are moved onto it, so every button can be reached.
TEST_F(DesktopRun, ScaledWindowsStayOnTheScreen) {
  for (const std::string scale : {"1.5", "2"}) {
    SCOPED_TRACE(scale);
    SimBench bench({"COM1=B@1.0"}, {"--no-timing"});
    auto on = [&](const std::string& window) {
      const WindowGeometry g = desktop_->FrameGeometry(window);
      EXPECT_GE(g.x, 0);
      EXPECT_GE(g.y, 0);
      EXPECT_LE(g.x + g.width, 1024) << g.width;
      EXPECT_LE(g.y + g.height, 768) << g.height;
    };
    auto info = Start(bench, {dir_.File("img.obj")}, true, {{"QT_SCALE_FACTOR", scale}});
    const std::string window = desktop_->WaitForWindow(kTitle);
    ASSERT_FALSE(window.empty());
    Shot(window, "qt-info-scaled-" + scale + ".png");
    on(window);
    // The notes keep their frame's bottom line: the rows just above the notes' bottom
    // edge (16, 129, 338 x 151, scaled) show the text area and the line, not white alone.
    const double factor = std::stod(scale);
    const int bottom = static_cast<int>((129 + 151) * factor);
    // The window paints a while after it maps, longer in a sanitizer's build: the rows are
    // read until they show more than the background, for as long as a paint may take.
    int colours = 0;
    for (int wait = 0; wait < 100; ++wait) {
      colours = desktop_->Colours(window, static_cast<int>(40 * factor), bottom - 5, 200, 4);
      if (colours > 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(colours, 1);
    desktop_->Key(window, "Escape");
    EXPECT_EQ(Visible(Finish(info).out), Visible(Evt("042-User cancelled information dialog.")));
    auto progress = Start(bench, {"/NoInfo", "/Com1", dir_.File("img.obj")}, true,
                          {{"QT_SCALE_FACTOR", scale}});
    const std::string error = desktop_->WaitForWindow("Error", 60000);
    ASSERT_FALSE(error.empty());
    on(desktop_->WaitForWindow("Download Progress"));
    desktop_->Key(error, "Return");
    Finish(progress);
    bench.Stop();
  }
}

TEST_F(DesktopRun, EnterAtOnceOnTheInformationWindowCancels) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  auto run = Start(bench, {dir_.File("img.obj")});
  const std::string info = desktop_->WaitForWindow(kTitle);
  ASSERT_FALSE(info.empty());
  desktop_->Key(info, "Return");
  const RunResult r = Finish(run);
  EXPECT_EQ(Visible(r.out), Visible(Evt("042-User cancelled information dialog.")));
  bench.Stop();
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
}

TEST_F(DesktopRun, ModuleFallsSilentErrorDialog025) {
  SimBench bench({"COM1=C@1.1,vanish=0.2"}, {"--no-timing"});
  auto run = Start(bench, {dir_.File("img.obj")});
  ClickDownload();
  const std::string error = desktop_->WaitForWindow("Error", 60000);
  ASSERT_FALSE(error.empty());
  Shot(error, "qt-error-dialog.png");
  desktop_->Key(error, "Return");
  const RunResult r = Finish(run);
  EXPECT_EQ(Visible(SortedScanLines(r.out)),
            Visible(Evt("101-User selected download from information dialog.") +
                    PortLine("COM1", "Quorvatrine C", "v1.1") + Missing("COM2") + Missing("COM3") +
                    Missing("COM4") + Evt("104-Downloading to COM1.") + Err(k025)));
  bench.Stop();
  EXPECT_FALSE(bench.HasRecord("COM1", 1));
}

TEST_F(DesktopRun, OpenDialogCancelledAndHelpBox) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  auto run = Start(bench, {});
  const std::string dialog = desktop_->WaitForWindow("Open Object File");
  ASSERT_FALSE(dialog.empty());
  Shot(dialog, "qt-open-dialog.png");
  desktop_->Key(dialog, "Escape");
  RunResult r = Finish(run);
  EXPECT_EQ(Visible(r.out), Visible(Evt("041-User cancelled open-file dialog.")));

  // Standard error stays the tool's alone (Finish checks it), also where Qt has no
  // runtime folder named.
  auto help = Start(bench, {"--help"}, false);
  const std::string box = desktop_->WaitForWindow("Downloader");
  ASSERT_FALSE(box.empty());
  Shot(box, "qt-help-box.png");
  desktop_->Key(box, "Return");
  r = Finish(help);
  // The help text is the box's alone.
  EXPECT_EQ(Visible(r.out), "");
}

// Not a test but a measurement, run when DOWNLOADER_QT_BENCH is set: a download with
// line timing, in batch mode and with the progress window shown and repainting, turn
// about; the window should cost the transfer nothing (goal: a ratio of 1.005 or less).
TEST_F(DesktopRun, BenchInteractiveAgainstBatch) {
  const char* wanted = std::getenv("DOWNLOADER_QT_BENCH");
  if (wanted == nullptr || *wanted == '\0') GTEST_SKIP() << "a benchmark";
  const image::ObjectImage img = qv::BuildImage(qv::ModelPlan(3, {100, 100, 100}));
  dir_.Write("bench.obj", img.bytes.data(), img.bytes.size());
  SimBench bench({"COM1=C@1.1"});
  const std::string out = dir_.File("timed.out");
  AlternatedRuns(
      "Qt, 300 packets with line timing, 104 to 044", 4, "batch", "window shown", [&](bool shown) {
        std::future<void> user;
        const TimedRun r = TimeBetweenLines(out, "104-", "044-", [&] {
          if (shown) {
            user = std::async(std::launch::async, [&] {
              const std::string box = desktop_->WaitForWindow("Downloader", 120000);
              if (!box.empty()) desktop_->Key(box, "Return");
            });
          }
          RunOptions options;
          options.workingDirectory = "/";
          options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
          options.env["DISPLAY"] = desktop_->Display();
          options.env["XDG_RUNTIME_DIR"] = dir_.File("runtime");
          options.timeoutMs = 120000;
          RunProgram(
              {"/bin/sh", "-c", "exec \"$0\" \"$1\" /Com1 \"$2\" >\"$3\"", dir_.File("downloader"),
               shown ? "/NoInfo" : "/NoPrompts", dir_.File("bench.obj"), out},
              options);
        });
        if (user.valid()) user.get();
        return r;
      });
  bench.Stop();
}

}  // namespace

namespace {

// A display that is named but does not answer: the tool goes on as without one, and Qt
// (which would end the process when its platform cannot connect) is never started.
TEST(UnreachableDisplay, TheToolGoesOnWithoutWindows) {
  TempDir dir;
  fs::copy_file(DOWNLOADER_BIN, dir.File("downloader"));
  if (kQtBuild) fs::copy_file(kQtModule, dir.File(fs::path(kQtModule).filename().string()));
  const image::ObjectImage img = qv::BuildImage(qv::ModelPlan(3, {1}));
  dir.Write("img.obj", img.bytes.data(), img.bytes.size());
  const std::vector<std::pair<std::string, std::string>> displays = {
      {"DISPLAY", dir.File("no-x-server") + ":0"},
      {"WAYLAND_DISPLAY", dir.File("no-wayland-compositor")},
  };
  for (const auto& [name, value] : displays) {
    SCOPED_TRACE(name);
    RunOptions options;
    options.env[name] = value;
    options.env["XDG_RUNTIME_DIR"] = dir.path();
    const RunResult r = RunProgram({dir.File("downloader"), dir.File("img.obj")}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Visible(r.out), Visible(Evt("042-User cancelled information dialog.")));
    EXPECT_EQ(r.err,
              "Downloader: no window system can be reached; /NoPrompts runs without windows.\n");
  }
}

}  // namespace
