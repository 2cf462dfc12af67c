// Downloader.exe's windows under Wine on a real X display with a window manager, driven
// as a person drives them by the window driver (tests/win32/gui_driver.cpp): the whole
// interactive download, the choice between two modules, the information window's ways
// out, an error dialog, and the progress window's layout read off the screen. The tests
// run only when the Windows stage names the display and the driver:
//   DOWNLOADER_WINE_DISPLAY  the X display (with a window manager on it)
//   DOWNLOADER_WINE_DRIVER   gui_driver.exe
//   DOWNLOADER_SCREENSHOTS   a folder for the windows' pictures (optional)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "e2e/wine_fixture.h"
#include "run/arguments.h"
#include "support/timed_runs.h"

namespace {

using namespace wine_e2e;

const std::string kInfo = "DownloaderInformationWindow";
const std::string kProgress = "DownloaderProgressWindow";
const std::string kBox = "#32770";
const std::string kTip = "DownloaderGridTip";
const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";

struct Session {
  double seconds = 0;  // the tool's run, start to end
  std::string out;     // the tool's status lines
  std::string driver;  // what the driver saw
};

// The driver's lines that start with `prefix`.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The dump line of one control of a window ("control id=N ...") in the driver's output,
// the last one seen.
std::string ControlLine(const std::string& driver, int id) {
  const auto lines = Lines(driver, "control id=" + std::to_string(id) + " ");
  return lines.empty() ? "" : lines.back();
}

int Field(const std::string& line, const std::string& name, int index = 0) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return -1;
  std::string value = line.substr(at + name.size() + 2);
  for (int i = 0; i < index; ++i) value = value.substr(value.find_first_of(",x") + 1);
  return std::atoi(value.c_str());
}

class WineGui : public Wine {
 protected:
  void SetUp() override {
    Wine::SetUp();
    if (IsSkipped()) return;
    display_ = Env("DOWNLOADER_WINE_DISPLAY");
    driver_ = Env("DOWNLOADER_WINE_DRIVER");
    shots_ = Env("DOWNLOADER_SCREENSHOTS");
    if (display_.empty() || driver_.empty()) GTEST_SKIP() << "no display for the windows";
  }

  // Runs the tool with `args` and, beside it, the driver with `steps`; screenshots the
  // driver asks for are taken from the X side meanwhile.
  Session Drive(const std::vector<std::string>& args, const std::vector<std::string>& steps) {
    Session s;
    std::thread tool([&] {
      std::vector<std::string> argv = {wine_, tool_};
      argv.insert(argv.end(), args.begin(), args.end());
      RunOptions options;
      options.workingDirectory = callerDir_.path();
      options.env = {{"LC_ALL", "C"}, {"DISPLAY", display_}};
      options.timeoutMs = 120000;
      const auto start = std::chrono::steady_clock::now();
      const RunResult r = RunProgram(argv, options);
      s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_FALSE(r.timedOut);
      s.out = r.out;
    });
    std::atomic<bool> done{false};
    std::thread shooter([&] { TakeShots(done); });
    std::vector<std::string> argv = {wine_, driver_};
    argv.insert(argv.end(), steps.begin(), steps.end());
    RunOptions options;
    options.env = {{"DISPLAY", display_}, {"SHOTDIR", WindowsPath(shotDir_.path())}};
    options.timeoutMs = 120000;
    const RunResult d = RunProgram(argv, options);
    s.driver = d.out;
    EXPECT_EQ(d.exitCode, 0) << d.out;
    if (d.exitCode != 0) {
      // Whatever the driver left open is closed, so the tool ends.
      RunProgram(
          {wine_, driver_, "key=" + kBox + ":RETURN", "close=" + kProgress, "close=" + kInfo},
          options);
    }
    tool.join();
    done = true;
    shooter.join();
    return s;
  }

  // A picture the driver asks for: NAME.want holds the window's rectangle; the picture
  // takes in the window manager's frame around it.
  void TakeShots(const std::atomic<bool>& done) {
    while (!done) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(shotDir_.path(), ec)) {
        if (entry.path().extension() != ".want") continue;
        int x = 0, y = 0, w = 0, h = 0;
        {
          std::FILE* f = std::fopen(entry.path().c_str(), "r");
          if (f == nullptr) continue;
          const int got = std::fscanf(f, "%d %d %d %d", &x, &y, &w, &h);
          std::fclose(f);
          if (got != 4) continue;
        }
        if (!shots_.empty()) {
          fs::create_directories(shots_, ec);
          const std::string png = shots_ + "/" + entry.path().stem().string() + ".png";
          const std::string geometry = std::to_string(w + 8) + "x" + std::to_string(h + 8) + "+" +
                                       std::to_string(std::max(0, x - 4)) + "+" +
                                       std::to_string(std::max(0, y - 4));
          RunOptions options;
          options.timeoutMs = 20000;
          RunProgram({"/usr/bin/import", "-display", display_, "-window", "root", "-crop", geometry,
                      "+repage", "-colors", "64", png},
                     options);
        }
        fs::remove(entry.path(), ec);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string display_, driver_, shots_;
  TempDir shotDir_;
};

std::string Scan4(const std::string& c1, const std::string& c2, const std::string& c3,
                  const std::string& c4) {
  return c1 + c2 + c3 + c4;
}

// Information window -> Download -> progress window (the scan's text, the grid, one
// gauge per slot to 100 %) -> the success box -> the end.
TEST_F(WineGui, InteractiveDownloadIntoOneModule) {
  const auto bench = Modules({"COM1=none", "COM2=echo", "COM3=C@1.1", "COM4=B@1.0"});
  const qv::ImagePlan plan = ModelPlan(3, {128, 128, 128});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const Session s = Drive(
      {"prog.obj"}, {"wait=" + kInfo + ":60", "shot=" + kInfo + ":win32-info", "dump=" + kInfo,
                     "click=" + kInfo + ":1", "wait=" + kProgress + ":60:0",
                     "watch=" + kProgress + ":90:" + kBox + ":win32-progress", "dump=" + kProgress,
                     "dump=" + kBox, "key=" + kBox + ":RETURN", "gone=" + kProgress});
  bench->Stop();
  EXPECT_EQ(Visible(SortedScanLines(s.out)),
            Visible(Evt("101-User selected download from information dialog.") +
                    Scan4(ScanLine("COM1", "none", "n/a", "No"), ScanLine("COM2", "none", "n/a"),
                          ScanLine("COM3", "Quorvatrine C", "v1.1"),
                          ScanLine("COM4", "Quorvatrine B", "v1.0")) +
                    Evt("104-Downloading to COM3.") + Evt("044-Download successful!")));
  for (int slot = 0; slot < 3; ++slot)
    EXPECT_EQ(bench->StoredPackets("COM3", slot), AsPackets(plan.slots[slot]));

  // The information window's values, readable.
  EXPECT_NE(ControlLine(s.driver, 101).find("text=\"Quorvatrine C\""), std::string::npos);
  EXPECT_NE(ControlLine(s.driver, 103)
                .find("text=\"" + std::to_string(image::FullImageCrc(qv::BuildImage(plan))) + "\""),
            std::string::npos);
  // The scan's text shows while it runs and is gone once the slots go out; every gauge
  // ends full.
  const auto states = Lines(s.driver, "state");
  ASSERT_FALSE(states.empty());
  EXPECT_NE(states.front().find("scanning=1"), std::string::npos) << states.front();
  EXPECT_NE(states.back().find("scanning=0"), std::string::npos) << states.back();
  EXPECT_NE(states.back().find("tx=1 "), std::string::npos) << states.back();
  EXPECT_NE(states.back().find("bar0=100% bar1=100% bar2=100%"), std::string::npos)
      << states.back();
  const auto boxes = Lines(s.driver, "window class=" + kBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("caption=\"Downloader\""), std::string::npos);
  EXPECT_NE(ControlLine(s.driver, 65535).find("text=\"Download successful!\""), std::string::npos);
}

// Two modules of the image's model: the choice, greyed rows, the Port column.
TEST_F(WineGui, TheChoiceBetweenTwoModules) {
  const auto bench = Modules({"COM1=C@1.0", "COM2=C@1.1", "COM3=none", "COM4=echo"});
  const qv::ImagePlan plan = ModelPlan(3, {3});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const std::string lines =
      Evt("101-User selected download from information dialog.") +
      Scan4(ScanLine("COM1", "Quorvatrine C", "v1.0"), ScanLine("COM2", "Quorvatrine C", "v1.1"),
            ScanLine("COM3", "none", "n/a", "No"), ScanLine("COM4", "none", "n/a")) +
      Evt("102-Duplicate devices found.");
  const std::string choice = "shown=" + kProgress + ":203:60";
  // Row r lies 19 pixels lower than row r - 1 (top row 1); a click well inside it.
  const std::string greyRowCell = "click=" + kProgress + ":206:120:" + std::to_string(19 * 3 + 9);
  const std::string portColumnOfCom2 =
      "click=" + kProgress + ":206:5:" + std::to_string(19 * 2 + 9);

  const Session chosen =
      Drive({"prog.obj"}, {"wait=" + kInfo + ":60", "click=" + kInfo + ":1", choice,
                           "shot=" + kProgress + ":win32-choice", "dump=" + kProgress, greyRowCell,
                           "dump=" + kProgress, portColumnOfCom2, "dump=" + kProgress,
                           "key=" + kProgress + ":RETURN", "wait=" + kBox,
                           "key=" + kBox + ":RETURN", "gone=" + kProgress});
  EXPECT_EQ(Visible(SortedScanLines(chosen.out)),
            Visible(lines + Evt("103-User selected device on COM2.") +
                    Evt("104-Downloading to COM2.") + Evt("044-Download successful!")));
  const auto buttons = Lines(chosen.driver, "control id=4 ");
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_NE(buttons[0].find("visible=1 enabled=0"), std::string::npos) << buttons[0];
  EXPECT_NE(buttons[1].find("visible=1 enabled=0"), std::string::npos) << buttons[1];
  EXPECT_NE(buttons[2].find("visible=1 enabled=1"), std::string::npos) << buttons[2];
  // The message in lines of its own, broken where the next word would not fit.
  EXPECT_NE(Lines(chosen.driver, "control id=203 ")[0].find(
                "visible=1 enabled=1 vscroll=0 rect=63,12,282,39 text=\"There is more than one "
                "device connected to your\\r\\ncomputer."),
            std::string::npos)
      << Lines(chosen.driver, "control id=203 ")[0];
  EXPECT_NE(Lines(chosen.driver, "control id=202 ")[0].find("visible=1"), std::string::npos);

  const Session closed = Drive({"prog.obj"}, {"wait=" + kInfo + ":60", "click=" + kInfo + ":1",
                                              choice, "close=" + kProgress, "gone=" + kProgress});
  bench->Stop();
  EXPECT_EQ(Visible(SortedScanLines(closed.out)),
            Visible(lines + Evt("033-User cancelled device selection.")));
  EXPECT_EQ(bench->StoredPackets("COM2", 0), AsPackets(plan.slots[0]));
  EXPECT_FALSE(bench->HasRecord("COM1", 0));
}

// The outer rectangle of a window in the driver's dump: x, y, width, height.
struct Outer {
  int x = 0, y = 0, width = 0, height = 0;
};
Outer WindowRect(const std::string& driver, const std::string& cls) {
  const auto lines = Lines(driver, "window class=" + cls + " ");
  if (lines.empty()) return {};
  const std::string& l = lines.back();
  return {Field(l, "at", 0), Field(l, "at", 1), Field(l, "outer", 0), Field(l, "outer", 1)};
}
bool Overlap(const Outer& a, const Outer& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A product of its own (no Version column, so a narrower window): the message keeps
// inside the window in lines that fit, a name cut to its column ends in "..." and shows
// whole in a tip where the pointer rests, and a double click on a row that may be chosen
// chooses it as the button would.
TEST_F(WineGui, TheNarrowerChoiceTipsAndADoubleClick) {
  const auto bench = Modules({"COM1=C@1.0", "COM2=C@1.1", "COM3=none", "COM4=echo"});
  qv::ImagePlan plan = ModelPlan(3, {3});
  plan.product = "Widget Controller Deluxe 2000";
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const std::string deviceCellOfCom1 = kProgress + ":206:80:" + std::to_string(19 * 1 + 9);
  const std::string deviceCellOfCom2 = kProgress + ":206:80:" + std::to_string(19 * 2 + 9);
  const Session s =
      Drive({"/NoInfo", "prog.obj"},
            {"shown=" + kProgress + ":203:60", "dump=" + kProgress, "hover=" + deviceCellOfCom1,
             "wait=" + kTip + ":10", "shot=" + kProgress + ":win32-choice-own-product:" + kTip,
             "dump=" + kTip, "dclick=" + deviceCellOfCom2, "wait=" + kBox + ":60",
             "key=" + kBox + ":RETURN", "gone=" + kProgress});
  bench->Stop();
  EXPECT_NE(s.out.find("103-User selected device on COM2."), std::string::npos) << Visible(s.out);
  EXPECT_NE(s.out.find("044-Download successful!"), std::string::npos) << Visible(s.out);
  EXPECT_EQ(bench->StoredPackets("COM2", 0), AsPackets(plan.slots[0]));
  EXPECT_FALSE(bench->HasRecord("COM1", 0));

  const std::string window = Lines(s.driver, "window class=" + kProgress)[0];
  const std::string message = ControlLine(s.driver, 203);
  const int client = Field(window, "client", 0);
  // The message ends 8 pixels or more inside the window, in lines of its own: more than
  // the design's three, as tall as they are.
  EXPECT_LE(Field(message, "rect", 0) + Field(message, "rect", 2), client - 8) << message;
  EXPECT_LT(Field(message, "rect", 2), 282) << message;
  const std::size_t text = message.find("text=\"");
  int lines = 1;
  for (std::size_t at = message.find("\\r\\n", text); at != std::string::npos;
       at = message.find("\\r\\n", at + 4))
    ++lines;
  EXPECT_GT(lines, 3) << message;
  EXPECT_GE(Field(message, "rect", 3), lines * 13) << message;
  // The grid starts below the message.
  const std::string grid = ControlLine(s.driver, 206);
  EXPECT_GE(Field(grid, "rect", 1), Field(message, "rect", 1) + Field(message, "rect", 3) + 25);
  // The tip holds the whole name.
  const auto tips = Lines(s.driver, "window class=" + kTip);
  ASSERT_EQ(tips.size(), 1u) << s.driver;
  EXPECT_NE(tips[0].find("caption=\"Widget Controller Deluxe 2000\""), std::string::npos)
      << tips[0];
}

// The error boxes open beside the progress window, so that the gauges and the grid row
// they speak of stay in view: 025 (the module fell silent while a slot was sent) and 021
// (its version may not be written).
TEST_F(WineGui, ErrorBoxesOpenBesideTheProgressWindow) {
  const qv::ImagePlan plan = ModelPlan(3, {40, 40});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const struct {
    std::string port, module, code, shot;
  } cases[] = {
      {"1", "C@1.1,vanish=0.3", "025-", "win32-error-025"},
      {"2", "C@1.2", "021-", "win32-error-021"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A port of each case's own: the prefix's links stay for the whole test.
    const auto bench = Modules({"COM" + c.port + "=" + c.module});
    const Session s = Drive(
        {"/NoInfo", "/Com" + c.port, "prog.obj"},
        {"wait=" + kBox + ":60", "shot=" + kBox + ":" + c.shot + ":" + kProgress,
         "dump=" + kProgress, "dump=" + kBox, "key=" + kBox + ":RETURN", "gone=" + kProgress});
    bench->Stop();
    EXPECT_NE(s.out.find(c.code), std::string::npos) << Visible(s.out);
    const Outer box = WindowRect(s.driver, kBox), window = WindowRect(s.driver, kProgress);
    ASSERT_GT(box.width, 0) << s.driver;
    ASSERT_GT(window.width, 0) << s.driver;
    EXPECT_FALSE(Overlap(box, window))
        << "box " << box.x << "," << box.y << " " << box.width << "x" << box.height << ", window "
        << window.x << "," << window.y << " " << window.width << "x" << window.height;
    EXPECT_GE(box.x, 0);
    EXPECT_LE(box.x + box.width, 1024);
    EXPECT_LE(box.y + box.height, 768);
  }
}

// The help box keeps the help text byte for byte and lays it out in two columns sized to
// the text: one row per line, nothing wrapped, no room to spare.
TEST_F(WineGui, TheHelpBoxLinesUpItsColumns) {
  const Session s = Drive({"/Help"}, {"wait=" + kBox + ":60", "shot=" + kBox + ":win32-help",
                                      "dump=" + kBox, "key=" + kBox + ":RETURN", "gone=" + kBox});
  EXPECT_EQ(s.out, "");
  const std::string help = HelpText("Downloader.exe");
  std::string shown;
  for (char c : help) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else if (c == '\t')
      shown += "\\t";
    else
      shown += c;
  }
  const std::string text = ControlLine(s.driver, 65535);
  EXPECT_NE(text.find("text=\"" + shown + "\""), std::string::npos) << text;
  int lines = 1;
  for (std::size_t at = help.find("\r\n"); at != std::string::npos; at = help.find("\r\n", at + 2))
    ++lines;
  // One row of 13 pixels for each line of the text.
  EXPECT_EQ(Field(text, "rect", 3), lines * 13) << text;
  const Outer box = WindowRect(s.driver, kBox);
  EXPECT_LE(box.height, lines * 13 + 100) << "height " << box.height;
  EXPECT_LE(box.x + box.width, 1024);
  EXPECT_GE(box.x, 0);
  EXPECT_NE(s.driver.find("caption=\"Downloader\""), std::string::npos);
}

// The choice made from the keyboard alone, as the window opens: the grid has the keys,
// the first arrow selects the nearest row that may be chosen, Enter confirms.
TEST_F(WineGui, TheChoiceFromTheKeyboard) {
  const auto bench = Modules({"COM1=none", "COM2=C@1.0", "COM3=echo", "COM4=C@1.1"});
  const qv::ImagePlan plan = ModelPlan(3, {3});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const std::string lines =
      Scan4(ScanLine("COM1", "none", "n/a", "No"), ScanLine("COM2", "Quorvatrine C", "v1.0"),
            ScanLine("COM3", "none", "n/a"), ScanLine("COM4", "Quorvatrine C", "v1.1")) +
      Evt("102-Duplicate devices found.");
  const struct {
    std::vector<std::string> keys;
    std::string port;
  } cases[] = {
      {{"DOWN"}, "COM2"},      {{"DOWN", "DOWN"}, "COM4"}, {{"END"}, "COM4"},
      {{"END", "UP"}, "COM2"}, {{"TAB", "HOME"}, "COM2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front() + " ... " + c.port);
    std::vector<std::string> steps = {"shown=" + kProgress + ":203:60"};
    for (const std::string& key : c.keys) steps.push_back("type=" + kProgress + ":" + key);
    steps.insert(steps.end(),
                 {"dump=" + kProgress, "type=" + kProgress + ":RETURN", "wait=" + kBox + ":60",
                  "key=" + kBox + ":RETURN", "gone=" + kProgress});
    const Session s = Drive({"/NoInfo", "prog.obj"}, steps);
    EXPECT_EQ(Visible(SortedScanLines(s.out)),
              Visible(lines + Evt("103-User selected device on " + c.port + ".") +
                      Evt("104-Downloading to " + c.port + ".") + Evt("044-Download successful!")));
    EXPECT_NE(ControlLine(s.driver, 4).find("visible=1 enabled=1"), std::string::npos)
        << ControlLine(s.driver, 4);
  }
  bench->Stop();
}

// Keys typed while the slots go out wait unread (nothing is pumped then); they were meant
// for the progress window, and the box that ends the download must not take them as its
// answer: the success box and the 025 error box both stay until a key is pressed on them.
TEST_F(WineGui, KeysTypedDuringTheTransferLeaveTheClosingBoxUp) {
  struct Case {
    std::string port, module;
    std::string box;
    std::string last;
  };
  const std::vector<Case> cases = {
      {"COM1", "C@1.1", "Download successful!", Evt("044-Download successful!")},
      {"COM2", "C@1.1,vanish=0.80",
       "#025\\r\\nHardware communication failure.  Check serial cable and power supply.",
       Err(k025)},
  };
  const qv::ImagePlan plan = ModelPlan(3, {128});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    // With the line's timing, so that the keys come while the slot is sent.
    SimBench bench({c.port + "=" + c.module});
    EnterPorts(bench);
    const Session s = Drive(
        {"/NoInfo", "/" + c.port.substr(0, 1) + "om" + c.port.substr(3), "prog.obj"},
        {"shown=" + kProgress + ":201:60", "type=" + kProgress + ":SPACE",
         "type=" + kProgress + ":RETURN", "type=" + kProgress + ":ESCAPE", "wait=" + kBox + ":60",
         "sleep=1000", "shot=" + kBox + ":win32-box-after-keys-" + c.port, "dump=" + kBox,
         "key=" + kBox + ":RETURN", "gone=" + kProgress});
    bench.Stop();
    EXPECT_EQ(Visible(s.out), Visible(ScanLine(c.port, "Quorvatrine C", "v1.1") +
                                      Evt("104-Downloading to " + c.port + ".") + c.last));
    // The box was still up a second after it opened, with its text.
    EXPECT_NE(ControlLine(s.driver, 65535).find("text=\"" + c.box + "\""), std::string::npos)
        << s.driver;
  }
}

// Every way of leaving the information window but Download cancels.
TEST_F(WineGui, TheInformationWindowCancels) {
  const qv::ImagePlan plan = ModelPlan(3, {3});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const std::vector<std::pair<std::string, std::string>> ways = {
      {"Enter at once", "key=" + kInfo + ":RETURN"},
      {"Escape", "key=" + kInfo + ":ESCAPE"},
      {"close box", "close=" + kInfo},
      {"Cancel", "click=" + kInfo + ":2"},
      {"Alt+C", "alt=" + kInfo + ":C"},
  };
  for (const auto& [what, step] : ways) {
    SCOPED_TRACE(what);
    const Session s = Drive({"prog.obj"}, {"wait=" + kInfo + ":60", step, "gone=" + kInfo});
    EXPECT_EQ(Visible(s.out), Visible(Evt("042-User cancelled information dialog.")));
  }
}

// The notes wrap at the memo's width: at every line end but the text's own, the next
// word (with its blank) would have run past the right of the formatting rectangle, as
// the edit places the characters in its own font; no line runs past it, and no text is
// lost. The paragraph after the first line is narrow at its start and wide further on
// (capitals), which Wine's own wrap breaks far short of the edge.
TEST_F(WineGui, TheNotesWrapAtTheMemosWidth) {
  qv::ImagePlan plan = ModelPlan(3, {3});
  const auto fill = [](const std::string& unit, std::size_t size) {
    std::string text;
    while (text.size() < size) text += unit;
    return text.substr(0, size);
  };
  plan.intro1 =
      "Read me first.\r\n" + fill("it is a fine little list of tiny items, i fill it. ", 234);
  plan.intro2 = fill("a bb ccc d ee ", 250);
  plan.intro3 = fill(
      "WARNING: DO NOT POWER DOWN THE MODULE. "
      "Supercalifragilisticexpialidocious-antidisestablishmentarianism ",
      250);
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const Session s =
      Drive({"prog.obj"}, {"wait=" + kInfo + ":60", "shot=" + kInfo + ":win32-notes",
                           "wrap=" + kInfo + ":105", "close=" + kInfo, "gone=" + kInfo});
  EXPECT_EQ(Visible(s.out), Visible(Evt("042-User cancelled information dialog.")));
  // The rectangle is the edit's client area less the margins of its font (a pixel or two).
  const auto rect = Lines(s.driver, "wrap rect=");
  ASSERT_EQ(rect.size(), 1u) << s.driver;
  EXPECT_GE(Field(rect[0], "rect", 2), Field(rect[0], "client") - 4) << rect[0];
  // Every character of the intro is shown, in order; only blanks and line ends differ.
  const auto visible = [](std::string text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text.compare(at, 2, "\\r") == 0 || text.compare(at, 2, "\\n") == 0)
        ++at;
      else if (text[at] != ' ' && text[at] != '\r' && text[at] != '\n')
        out += text[at];
    }
    return out;
  };
  const std::size_t quoted = rect[0].find(" text=\"");
  ASSERT_NE(quoted, std::string::npos);
  EXPECT_EQ(visible(rect[0].substr(quoted + 7, rect[0].rfind('"') - quoted - 7)),
            visible(plan.intro1 + plan.intro2 + plan.intro3));
  const auto lines = Lines(s.driver, "wrap line=");
  ASSERT_GE(lines.size(), 12u) << s.driver;
  EXPECT_NE(lines[0].find("text=\"Read me first.\""), std::string::npos) << lines[0];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int right = Field(line, "right");
    EXPECT_LE(Field(line, "end"), right) << line;
    EXPECT_EQ(line.find(" unmeasured="), std::string::npos) << line;
    if (i > 0 && i + 1 < lines.size()) {
      EXPECT_GT(Field(line, "word"), right) << line;
    }
  }
}

// A module that falls silent during the transfer: the error dialog, then the end.
TEST_F(WineGui, ACommunicationFailureShowsTheErrorDialog) {
  const auto bench = Modules({"COM1=B@1.0,vanish=0.1"});
  const qv::ImagePlan plan = ModelPlan(2, {3});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  const Session s = Drive({"/Com1", "prog.obj"},
                          {"wait=" + kInfo + ":60", "alt=" + kInfo + ":D", "wait=" + kBox + ":60",
                           "shot=" + kBox + ":win32-error", "dump=" + kBox,
                           "key=" + kBox + ":RETURN", "gone=" + kProgress});
  bench->Stop();
  EXPECT_EQ(Visible(s.out), Visible(Evt("101-User selected download from information dialog.") +
                                    ScanLine("COM1", "Quorvatrine B", "v1.0") +
                                    Evt("104-Downloading to COM1.") + Err(k025)));
  EXPECT_NE(s.driver.find("window class=#32770 caption=\"Error\""), std::string::npos);
  EXPECT_NE(ControlLine(s.driver, 65535)
                .find("text=\"#025\\r\\nHardware communication failure.  "
                      "Check serial cable and power supply.\""),
            std::string::npos)
      << ControlLine(s.driver, 65535);
}

// The progress window's parts where the layout puts them, for four and five ports and
// for images of one and eight slots, read while the 023 box is up.
TEST_F(WineGui, TheProgressWindowsLayout) {
  struct Case {
    std::vector<std::string> switches;
    std::uint8_t model;
    std::vector<int> slots;
    int gridHeight, panelHeight;
    std::string scan;
    std::string name;
  };
  const auto bench = Modules({"COM1=none", "COM2=none", "COM3=none", "COM4=none", "COM7=none"});
  const std::vector<Case> cases = {
      {{},
       2,
       {3},
       99,
       46,
       Scan4(ScanLine("COM1", "none", "n/a", "No"), ScanLine("COM2", "none", "n/a", "No"),
             ScanLine("COM3", "none", "n/a", "No"), ScanLine("COM4", "none", "n/a", "No")),
       "Quorvatrine B"},
      {{"/Com7"},
       3,
       {1, 1, 1, 1, 1, 1, 1, 1},
       118,
       211,
       ScanLine("COM7", "none", "n/a", "No"),
       "Quorvatrine C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gridHeight);
    toolDir_.Write("img.obj", Bytes(qv::BuildImage(ModelPlan(c.model, c.slots))));
    std::vector<std::string> args = {"/NoInfo"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back("img.obj");
    const Session s = Drive(args, {"wait=" + kBox + ":60", "dump=" + kProgress,
                                   "key=" + kBox + ":RETURN", "gone=" + kProgress});
    EXPECT_EQ(Visible(SortedScanLines(s.out)),
              Visible(c.scan + Err("023-No " + c.name + " found.")));
    const std::string window = Lines(s.driver, "window class=" + kProgress)[0];
    const std::string grid = ControlLine(s.driver, 206), panel = ControlLine(s.driver, 207);
    const int formWidth = Field(window, "outer", 0), formHeight = Field(window, "outer", 1);
    EXPECT_EQ(Field(grid, "rect", 0), 21);
    EXPECT_EQ(Field(grid, "rect", 1), 27);
    EXPECT_EQ(Field(grid, "rect", 3), c.gridHeight);
    EXPECT_EQ(Field(grid, "vscroll"), 0);
    EXPECT_EQ(formWidth, 21 + Field(grid, "rect", 2) + 26);
    EXPECT_EQ(Field(panel, "rect", 1), 27 + c.gridHeight + 9);
    EXPECT_EQ(Field(panel, "rect", 3), c.panelHeight);
    EXPECT_EQ(formHeight, 27 + c.gridHeight + 9 + c.panelHeight + 37);
    for (std::size_t n = 0; n < 8; ++n) {
      const std::string bar = ControlLine(s.driver, 230 + static_cast<int>(n));
      EXPECT_EQ(Field(bar, "visible"), n < c.slots.size() ? 1 : 0);
      EXPECT_EQ(Field(bar, "rect", 2), formWidth - 142);
    }
    EXPECT_NE(ControlLine(s.driver, 220)
                  .find(c.model == 2 ? "text=\"Firmware Slot\"" : "text=\"Firmware Slot 0\""),
              std::string::npos);
    EXPECT_NE(ControlLine(s.driver, 205).find("visible=0"), std::string::npos);
  }
  bench->Stop();
}

// The window moved half off the screen and back while the slots go out, as a person
// drags it: what came back into view is painted again within a few frames, not left
// black until the end. Moved and read from the X side, where the person is.
TEST_F(WineGui, WhatIsUncoveredDuringTheTransferIsPaintedAgain) {
  const qv::ImagePlan plan = ModelPlan(3, {100, 100});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  SimBench bench({"COM1=C@1.1"});  // with the line's timing: the transfer takes seconds
  EnterPorts(bench);
  std::atomic<int> colours{-1};
  std::thread person([&] {
    RunOptions x;
    x.env = {{"DISPLAY", display_}};
    x.timeoutMs = 70000;
    const RunResult found = RunProgram(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Download Progress$"},
        x);
    const std::string id = found.out.substr(0, found.out.find('\n'));
    if (id.empty()) return;
    // The client area's place on the screen, as the X server has it.
    auto origin = [&] {
      const std::string info = RunProgram({"/usr/bin/xwininfo", "-id", id}, x).out;
      auto value = [&](const std::string& name) {
        const std::size_t at = info.find(name);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
      };
      return std::make_pair(value("Absolute upper-left X:"), value("Absolute upper-left Y:"));
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto [left, top] = origin();
    RunProgram({"/usr/bin/xdotool", "windowmove", id, "-300", std::to_string(top)}, x);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunProgram({"/usr/bin/xdotool", "windowmove", id, std::to_string(left), std::to_string(top)},
               x);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // "Port Status:" and the grid's header, which were off the screen.
    const auto [x0, y0] = origin();
    const std::string png = shotDir_.File("uncovered.png");
    RunProgram({"/usr/bin/import", "-window", "root", "-crop",
                "120x30+" + std::to_string(x0 + 21) + "+" + std::to_string(y0 + 8), "+repage", png},
               x);
    colours = std::atoi(RunProgram({"/usr/bin/identify", "-format", "%k", png}, x).out.c_str());
    if (!shots_.empty()) {
      RunProgram({"/usr/bin/import", "-window", id, shots_ + "/win32-uncovered.png"}, x);
    }
  });
  const Session s = Drive({"/NoInfo", "/Com1", "prog.obj"},
                          {"wait=" + kBox + ":90", "key=" + kBox + ":RETURN", "gone=" + kProgress});
  person.join();
  bench.Stop();
  EXPECT_GT(colours.load(), 2);
  EXPECT_NE(s.out.find("044-Download successful!"), std::string::npos) << Visible(s.out);
}

// The transmit indicator blinks between green and lime while the slots go out; read
// from the X side again and again, it never leaves the screen.
TEST_F(WineGui, TheIndicatorNeverVanishesWhileItBlinks) {
  const qv::ImagePlan plan = ModelPlan(3, {128, 128, 128});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  SimBench bench({"COM1=C@1.1"});  // with the line's timing: the transfer takes seconds
  EnterPorts(bench);
  std::vector<int> samples;
  std::thread person([&] {
    RunOptions x;
    x.env = {{"DISPLAY", display_}};
    x.timeoutMs = 70000;
    const RunResult found = RunProgram(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Download Progress$"},
        x);
    const std::string id = found.out.substr(0, found.out.find('\n'));
    if (id.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string info = RunProgram({"/usr/bin/xwininfo", "-id", id}, x).out;
    auto value = [&](const std::string& name) {
      const std::size_t at = info.find(name);
      return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
    };
    // The indicator beside the first row: 25 pixels below the grid's top (27).
    const std::string crop = "10x10+" + std::to_string(value("Absolute upper-left X:") + 8) + "+" +
                             std::to_string(value("Absolute upper-left Y:") + 52);
    const std::string png = shotDir_.File("indicator.png");
    for (int i = 0; i < 40; ++i) {
      RunProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage", png}, x);
      samples.push_back(
          std::atoi(RunProgram({"/usr/bin/identify", "-format", "%k", png}, x).out.c_str()));
    }
  });
  const Session s = Drive({"/NoInfo", "/Com1", "prog.obj"},
                          {"wait=" + kBox + ":90", "key=" + kBox + ":RETURN", "gone=" + kProgress});
  person.join();
  bench.Stop();
  ASSERT_EQ(samples.size(), 40u);
  // The face around it, its outline and its colour: never the face alone.
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_GE(samples[i], 3) << "sample " << i;
  EXPECT_NE(s.out.find("044-Download successful!"), std::string::npos) << Visible(s.out);
}

// Not a test but a measurement, run by the Windows stage when DOWNLOADER_WINE_BENCH is
// set: a download with line timing, once in batch mode and once with the progress window
// shown and repainting; painting should cost the transfer nothing visible (goal: a ratio
// of 1.005 or less).
TEST_F(WineGui, BenchInteractiveAgainstBatch) {
  if (Env("DOWNLOADER_WINE_BENCH").empty()) GTEST_SKIP() << "a benchmark";
  const qv::ImagePlan plan = ModelPlan(3, {100, 100, 100});
  toolDir_.Write("prog.obj", Bytes(qv::BuildImage(plan)));
  SimBench bench({"COM1=C@1.1"});
  EnterPorts(bench);
  const std::string lines = ScanLine("COM1", "Quorvatrine C", "v1.1") +
                            Evt("104-Downloading to COM1.") + Evt("044-Download successful!");
  // The transfer's time: from the 104 line to the job's end as they reach the output
  // file, the best of three of each kind, taken in turns.
  const std::string out = callerDir_.File("timed.out");
  AlternatedRuns(
      "300 packets with line timing, 104 to the end", 3, "batch", "window shown", [&](bool shown) {
        std::thread user;
        TimedRun r = TimeBetweenLines(out, "104-", "\x04", [&] {
          if (shown) {
            user = std::thread([&] {
              RunOptions options;
              options.env = {{"DISPLAY", display_}};
              options.timeoutMs = 120000;
              RunProgram({wine_, driver_, "wait=" + kBox + ":120:0", "key=" + kBox + ":RETURN"},
                         options);
            });
          }
          RunOptions options;
          options.workingDirectory = callerDir_.path();
          options.env = {{"LC_ALL", "C"}, {"DISPLAY", display_}};
          options.timeoutMs = 120000;
          const std::string mode = shown ? "/NoInfo" : "/NoPrompts";
          RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" " + mode + " /Com1 prog.obj >\"$2\"",
                      wine_, tool_, out},
                     options);
        });
        if (user.joinable()) user.join();
        if (r.completed && r.out != lines) {
          r.completed = false;
          r.why = "status lines " + Visible(r.out);
        }
        return r;
      });
  // The picture of the window while the slots go out.
  if (!shots_.empty())
    Drive({"/NoInfo", "/Com1", "prog.obj"},
          {"wait=" + kProgress + ":60:0", "watch=" + kProgress + ":120:" + kBox + ":win32-progress",
           "wait=" + kBox + ":120:0", "key=" + kBox + ":RETURN"});
  bench.Stop();
}

}  // namespace

namespace {

const std::string kStation = "DownloaderStation";

// ControlLine's id for tile n (the tiles are children 100 and up).
std::string TileLine(const std::string& driver, int tile) {
  return ControlLine(driver, 100 + tile);
}

class WineStationWindow : public WineGui {
 protected:
  void SetUp() override {
    WineGui::SetUp();
    if (IsSkipped()) return;
    const std::string station = Env("DOWNLOADER_WINE_STATION_EXE");
    if (station.empty()) GTEST_SKIP() << "no qvstation.exe named";
    fs::copy_file(station, toolDir_.File("qvstation.exe"));
    tool_ = toolDir_.File("qvstation.exe");
    callerDir_.Write("img.obj", Bytes(qv::BuildImage(ModelPlan(3, {40, 40, 40}))));
  }
};

// qvstation.exe --window: eight ports, one module going silent; F5 starts, the failed
// tile says its reason, the others stored; the close box ends the station.
TEST_F(WineStationWindow, EightPortsOneFailingStartedByF5) {
  std::vector<std::string> plans;
  for (int p = 1; p <= 8; ++p)
    plans.push_back("COM" + std::to_string(p) + "=C@1.1" + (p == 3 ? ",vanish=0.6" : ""));
  const auto bench = Modules(plans);
  const Session s = Drive({"--window", "img.obj", "COM1-COM8"},
                          {"wait=" + kStation + ":60", "key=" + kStation + ":F5",
                           "text=" + kStation + ":4:7 stored, 1 failed:90", "sleep=300",
                           "shot=" + kStation + ":win32-station-8", "dump=" + kStation,
                           "close=" + kStation, "gone=" + kStation + ":30"});
  bench->Stop();
  EXPECT_NE(TileLine(s.driver, 2).find("COM3  C v1.1"), std::string::npos) << s.driver;
  EXPECT_NE(TileLine(s.driver, 2).find("failed: went silent at 5 %"), std::string::npos)
      << s.driver;
  EXPECT_NE(TileLine(s.driver, 2).find("025-Hardware communication failure."), std::string::npos)
      << s.driver;
  EXPECT_NE(TileLine(s.driver, 0).find("stored"), std::string::npos) << s.driver;
  EXPECT_NE(ControlLine(s.driver, 1).find("enabled=0"), std::string::npos) << s.driver;
  EXPECT_NE(s.out.find("8 ports: 7 stored, 1 failed"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("COM3 ERR:025-Hardware communication failure."), std::string::npos);
}

// Watch mode, sixteen ports: F5, then Escape stops; closed, the station ends with its
// summary of modules.
TEST_F(WineStationWindow, SixteenPortsWatchStartAndStopByKeys) {
  std::vector<std::string> plans;
  for (int p = 1; p <= 16; ++p)
    plans.push_back("COM" + std::to_string(p) + "=C@1.1" + (p == 5 ? ",status=0.2=2" : ""));
  const auto bench = Modules(plans);
  const Session s =
      Drive({"--watch", "--window", "img.obj", "COM1-COM16"},
            {"wait=" + kStation + ":60", "key=" + kStation + ":F5",
             "text=" + kStation + ":4:15 stored, 1 failed:90", "sleep=300",
             "shot=" + kStation + ":win32-station-16", "dump=" + kStation,
             "key=" + kStation + ":ESCAPE", "close=" + kStation, "gone=" + kStation + ":30"});
  bench->Stop();
  EXPECT_NE(TileLine(s.driver, 4).find("024-EEPROM verify failure."), std::string::npos)
      << s.driver;
  EXPECT_NE(TileLine(s.driver, 0).find("take it out"), std::string::npos) << s.driver;
  EXPECT_NE(s.out.find("16 modules on 16 ports: 15 stored, 1 failed"), std::string::npos) << s.out;
}

}  // namespace
