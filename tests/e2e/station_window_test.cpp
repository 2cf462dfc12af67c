// The station's window on a desktop of its own (Xvfb, openbox), driven by keys and clicks
// as an operator drives it, against simulated modules (qvsim): the tiles' colours read
// from the screen, Start and Stop by keys, the question of what to program and the choice
// it remembers.
#include "station/station_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "image_builder.h"
#include "support/desktop.h"
#include "support/process.h"
#include "support/sim_bench.h"
#include "support/text_lines.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

#ifdef QVSTATION_QT_MODULE_FILE
constexpr bool kQtBuild = true;
#else
constexpr bool kQtBuild = false;
#endif
constexpr char kTitle[] = "Downloader Station";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class StationWindow : public testing::Test {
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
    const image::ObjectImage img = qv::BuildImage(qv::ModelPlan(3, {40, 40, 40}));
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
    fs::create_directory(dir_.File("runtime"));
    fs::permissions(dir_.File("runtime"), fs::perms::owner_all);
  }
  std::future<RunResult> Start(const SimBench& bench, const std::vector<std::string>& args) {
    std::vector<std::string> argv{QVSTATION_BIN, "--window"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = dir_.path();
    options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
    options.env["DISPLAY"] = desktop_->Display();
    options.env["XDG_RUNTIME_DIR"] = dir_.File("runtime");
    options.env["XDG_CONFIG_HOME"] = dir_.File("config");
    options.timeoutMs = 120000;
    return std::async(std::launch::async, [argv, options] { return RunProgram(argv, options); });
  }
  // The records in the log, once `count` are there.
  bool WaitForRecords(std::size_t count) {
    return WaitUntil([&] { return Lines(ReadFile(dir_.File("line.jsonl"))).size() >= count; });
  }
  // The colour of tile `tile`'s band, at its left edge, as the screen shows it.
  std::uint32_t Band(const std::string& window, int ports, int tile) {
    const WindowGeometry g = desktop_->Geometry(window);
    const station::WindowLayout l = station::LayOut(ports, g.width, g.height, 1.0);
    const Rect& t = l.tiles[static_cast<std::size_t>(tile)];
    return desktop_->Pixel(window, l.tileArea.left + t.left + 2,
                           l.tileArea.top + t.top + t.height / 2);
  }
  // Waits until every tile's band shows its colour: red for `failed`, green for the others
  // (a record is written a moment before its tile is drawn); then each is compared.
  void ExpectBands(const std::string& window, int ports, int failed) {
    const auto wanted = [&](int tile) {
      return station::ToneColour(tile == failed ? station::Tone::kBad : station::Tone::kGood);
    };
    WaitUntil(
        [&] {
          for (int tile = 0; tile < ports; ++tile)
            if (Band(window, ports, tile) != wanted(tile)) return false;
          return true;
        },
        30);
    for (int tile = 0; tile < ports; ++tile) {
      SCOPED_TRACE(tile);
      EXPECT_EQ(Band(window, ports, tile), wanted(tile));
    }
  }
  void Shot(const std::string& window, const std::string& name) {
    const char* folder = std::getenv("DOWNLOADER_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0' || window.empty()) return;
    desktop_->Screenshot(window, std::string(folder) + "/" + name);
  }
  // The window manager's close button, at the right end of the title bar.
  void CloseBox(const std::string& window) {
    const WindowGeometry g = desktop_->FrameGeometry(window);
    desktop_->ClickScreen(g.x + g.width - 14, g.y + 10);
  }

  static Desktop* desktop_;
  TempDir dir_;
};

Desktop* StationWindow::desktop_ = nullptr;

// Eight ports, one module going silent: F5 starts, the failed tile turns red and the
// others green, the reason is in the record; the window closes by its close box.
TEST_F(StationWindow, EightPortsOneFailingStartedByF5) {
  std::vector<std::string> plans;
  for (int p = 1; p <= 8; ++p)
    plans.push_back("COM" + std::to_string(p) + "=C@1.1" + (p == 3 ? ",vanish=0.6" : ""));
  SimBench bench(plans, {"--no-timing"});
  auto run = Start(bench, {"--log", "line.jsonl", "img.obj", "COM1-COM8"});
  const std::string w = desktop_->WaitForWindow(kTitle);
  ASSERT_FALSE(w.empty());
  // Before Start nothing is sent.
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
  desktop_->Key(w, "F5");
  ASSERT_TRUE(WaitForRecords(8));
  ExpectBands(w, 8, 2);
  Shot(w, "qt-station-8.png");
  CloseBox(w);
  const RunResult r = run.get();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "8 ports: 7 stored, 1 failed");
  EXPECT_NE(r.out.find("COM3 ERR:025-Hardware communication failure."), std::string::npos);
}

// Watch mode, sixteen ports: F5 starts, Escape stops (the downloads under way finish),
// and the window then closes; the sixteen tiles fit the window.
TEST_F(StationWindow, SixteenPortsWatchStartAndStopByKeys) {
  std::vector<std::string> plans;
  for (int p = 1; p <= 16; ++p)
    plans.push_back("COM" + std::to_string(p) + "=C@1.1" + (p == 5 ? ",status=0.2=2" : ""));
  SimBench bench(plans, {"--no-timing"});
  auto run = Start(bench, {"--watch", "--log", "line.jsonl", "img.obj", "COM1-COM16"});
  const std::string w = desktop_->WaitForWindow(kTitle);
  ASSERT_FALSE(w.empty());
  desktop_->Key(w, "F5");
  ASSERT_TRUE(WaitForRecords(16));
  ExpectBands(w, 16, 4);
  Shot(w, "qt-station-16.png");
  // Closing while the station runs is a Stop: the window stays.
  desktop_->Key(w, "Escape");
  CloseBox(w);
  const RunResult r = run.get();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "16 modules on 16 ports: 15 stored, 1 failed");
  EXPECT_NE(r.out.find("COM5 ERR:024-EEPROM verify failure."), std::string::npos);
}

// Without an image and ports the window asks, starting from the last choice (the image
// with its product and checksum, the ports ticked); Enter takes it, and it is kept.
TEST_F(StationWindow, TheQuestionStartsFromTheLastChoice) {
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1", "COM3=C@1.1"}, {"--no-timing"});
  fs::create_directories(dir_.File("config/downloader"));
  {
    std::ofstream out(dir_.File("config/downloader/station-choice"));
    out << "image=" << dir_.File("img.obj") << "\nports=COM1-COM2\n";
  }
  auto run = Start(bench, {"--log", "line.jsonl"});
  const std::string ask = desktop_->WaitForWindow("Downloader Station: what to program");
  ASSERT_FALSE(ask.empty());
  Shot(ask, "qt-station-choice.png");
  desktop_->Key(ask, "Return");
  const std::string w = desktop_->WaitForWindow(kTitle);
  ASSERT_FALSE(w.empty());
  desktop_->Key(w, "F5");
  ASSERT_TRUE(WaitForRecords(2));
  CloseBox(w);
  const RunResult r = run.get();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out).back(), "2 ports: 2 stored, 0 failed");
  EXPECT_EQ(ReadFile(dir_.File("config/downloader/station-choice")),
            "image=" + dir_.File("img.obj") + "\nports=COM1, COM2\n");
}

}  // namespace

namespace {

// Where no display answers the window is refused before anything is opened.
TEST(StationWindowUnreachable, NoDisplayIsRefusedWithExitTwo) {
  if (!kQtBuild) GTEST_SKIP() << "built without Qt";
  RunOptions options;
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  const RunResult r = RunProgram({QVSTATION_BIN, "--window", "img.obj", "COM1"}, options);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "qvstation: no window: no display answers (DISPLAY, WAYLAND_DISPLAY)\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
