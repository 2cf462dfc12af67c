// The station's screen as an operator reads it: the real qvstation in a tmux pane of
// 80 x 24 and 120 x 40 against simulated modules; the verdict and a failed port's
// reason read from the screen, one table in the scrollback, no "^C" under it, the
// Result column kept in watch mode, rows and totals that agree after a second Ctrl+C,
// colour where the terminal has it and marks without.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"
#include "support/tmux_pane.h"

using namespace testing_support;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The row of `port` on a screen: its mark, a blank, the port name.
std::string Row(const std::string& screen, const std::string& port) {
  for (const std::string& l : Lines(screen))
    if (l.size() > 2 && l.compare(2, port.size() + 1, port + " ") == 0) return l;
  return "";
}

int Count(const std::string& screen, const std::string& start) {
  const std::vector<std::string> lines = Lines(screen);
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

class StationScreen : public testing::Test {
 protected:
  void SetUp() override {
    tmux_ = FindTmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  }
  void WriteImage(const std::vector<int>& packets) {
    const image::ObjectImage img = qv::BuildImage(qv::ModelPlan(3, packets));
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }
  std::string Command(const SimBench& bench, const std::string& args,
                      const std::string& env = "TERM=xterm") const {
    // The shell outlives a Ctrl+C that the station takes (a trap, not an ignored signal,
    // which the station would inherit). Its line starts below the line the station left
    // the cursor on, so that what was left there (a "^C") stays to be seen.
    return "trap : INT; cd '" + dir_.path() + "' && " + env + " DOWNLOADER_PORTS='" +
           bench.PortsDir() + "' " + QVSTATION_BIN + " " + args +
           "; printf '\\n[done %s]\\n' $?; exec sleep 600";
  }

  std::string tmux_;
  TempDir dir_;
};

// Eight modules at once, with every kind of outcome, at the two sizes an operator's
// terminal has: the verdict names each module and why, the failed port keeps its reason,
// the image and its checksum are in view, and the scrollback holds one table.
TEST_F(StationScreen, VerdictAndReasonsAt80x24And120x40) {
  WriteImage({40, 40, 40});
  struct Size {
    int rows, columns;
  };
  for (const Size size : {Size{24, 80}, Size{40, 120}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    SimBench bench({"COM1=C@1.1", "COM2=C@1.1", "COM3=C@1.1,vanish=0.20", "COM4=C@1.1",
                    "COM5=C@1.1,status=1.3=2", "COM6=C@1.2", "COM7=none", "COM8=C@1.1"},
                   {"--no-timing"});
    Pane pane(tmux_, Command(bench, "img.obj COM1-COM8"), size.rows, size.columns);
    pane.WaitFor("[done 1]");
    const std::string history = pane.Capture();
    EXPECT_EQ(Count(history, "Image img.obj: Quorvatrine C, firmware "), 1) << history;
    EXPECT_NE(history.find(", checksum "), std::string::npos) << history;
    EXPECT_EQ(Count(history, "  Port "), 1) << history;
    // Every result with its code, the short ones whole; no cut to a few characters.
    for (const char* port : {"COM1", "COM2", "COM4", "COM8"}) {
      EXPECT_EQ(Row(history, port).rfind("+ ", 0), 0u) << port << "\n" << history;
      EXPECT_NE(Row(history, port).find("stored"), std::string::npos) << history;
      EXPECT_NE(Row(history, port).find("044-Download successful!"), std::string::npos) << history;
    }
    const std::string silent = Row(history, "COM3");
    EXPECT_EQ(silent.rfind("x COM3 ", 0), 0u) << history;
    EXPECT_NE(silent.find("failed"), std::string::npos) << silent;
    EXPECT_NE(silent.find("16%"), std::string::npos) << silent;
    EXPECT_NE(silent.find("025-Hardware communication failure."), std::string::npos) << silent;
    if (size.columns >= 120) {
      EXPECT_NE(silent.find("025-Hardware communication failure.  Check serial cable and power "
                            "supply."),
                std::string::npos)
          << silent;
    }
    EXPECT_NE(Row(history, "COM5").find("024-EEPROM verify failure."), std::string::npos);
    EXPECT_NE(Row(history, "COM6").find("021-Can not download to this version"), std::string::npos);
    EXPECT_NE(Row(history, "COM7").find("023-No Quorvatrine C found."), std::string::npos);
    // The found column is compact.
    EXPECT_EQ(Row(history, "COM1").find("Quorvatrine"), std::string::npos) << history;

    EXPECT_NE(history.find("8 ports: 4 stored, 4 failed, yield 50 %\n"), std::string::npos)
        << history;
    EXPECT_NE(history.find("Take out as good: COM1, COM2, COM4, COM8\n"), std::string::npos)
        << history;
    EXPECT_NE(history.find("Redo: COM3: went silent at 16 %; COM5: EEPROM verify failure;"),
              std::string::npos)
        << history;
    EXPECT_NE(history.find("COM6: can not download to version v1.2"), std::string::npos) << history;
    EXPECT_NE(history.find("Check: COM7: no Quorvatrine C found\n"), std::string::npos) << history;
    for (const std::string& l : Lines(history))
      EXPECT_LT(l.size(), static_cast<std::size_t>(size.columns)) << l;
  }
}

// Watch mode at 80 columns: the Result column stays, a success says "take it out", a
// module that went silent mid-download stays failed with its reason after the station
// stops hearing it (not "waiting"), and Ctrl+C leaves no "^C" under the table.
TEST_F(StationScreen, WatchModeAt80ColumnsKeepsResultsAndReasons) {
  WriteImage({40, 40, 40});
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1,vanish=0.20"}, {"--no-timing"});
  Pane pane(tmux_, Command(bench, "--watch img.obj COM1 COM2"), 24, 80);
  pane.WaitFor("went silent at 16 %");
  // Three rounds without an answer make the port wait for its next module: the failure
  // must outlast them.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const std::string screen = pane.Screen();
  EXPECT_NE(screen.find("  Port  Found   State        "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Result"), std::string::npos) << screen;
  EXPECT_NE(Row(screen, "COM1").find("take it out"), std::string::npos) << screen;
  EXPECT_NE(Row(screen, "COM1").find("044-Download successful!"), std::string::npos) << screen;
  const std::string silent = Row(screen, "COM2");
  EXPECT_NE(silent.find("failed"), std::string::npos) << screen;
  EXPECT_EQ(silent.find("waiting"), std::string::npos) << screen;
  EXPECT_NE(silent.find("025-Hardware communication failure"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Redo: COM2: went silent at 16 %"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Take out as good: COM1"), std::string::npos) << screen;

  pane.Keys({"C-c"});
  const std::string end = pane.WaitFor("[done 1]");
  const std::string history = pane.Capture();
  EXPECT_EQ(history.find("^C"), std::string::npos) << history;
  EXPECT_EQ(Count(history, "  Port "), 1) << history;
  EXPECT_NE(history.find("2 modules on 2 ports: 1 stored, 1 failed, yield 50 %"), std::string::npos)
      << history;
  EXPECT_NE(history.find("Next: Stopped: take out the last modules\n\n[done 1]"), std::string::npos)
      << history;
}

// A second Ctrl+C breaks the downloads off: each row counts its module as failed, as
// the totals do, and the verdict names them to be redone.
TEST_F(StationScreen, SecondCtrlCRowsAndSummaryAgree) {
  // Eight slots of 128 packets, about 22 s on line timing: both Ctrl+C come while the
  // modules are under way, however slowly a loaded machine reads the screen.
  WriteImage({128, 128, 128, 128, 128, 128, 128, 128});
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1"});
  Pane pane(tmux_, Command(bench, "--watch img.obj COM1 COM2"), 24, 80);
  pane.WaitFor("downloading");
  pane.Keys({"C-c"});
  pane.WaitFor("stopping: Ctrl+C again ends at once");
  pane.Keys({"C-c"});
  pane.WaitFor("[done 1]");
  const std::string history = pane.Capture();
  EXPECT_EQ(history.find("^C"), std::string::npos) << history;
  for (const char* port : {"COM1", "COM2"}) {
    const std::string row = Row(history, port);
    EXPECT_EQ(row.rfind("x ", 0), 0u) << history;
    EXPECT_NE(row.find("interrupted"), std::string::npos) << row;
    EXPECT_NE(row.find("0    1"), std::string::npos) << row;  // Good 0, Bad 1
  }
  EXPECT_NE(history.find("2 modules on 2 ports: 0 stored, 2 failed"), std::string::npos) << history;
  EXPECT_NE(history.find("Redo: COM1, COM2: broken off at "), std::string::npos) << history;
}

// Colour where the terminal has it; with NO_COLOR the marks alone tell the states apart.
TEST_F(StationScreen, ColourWhereTheTerminalHasItMarksWhereNot) {
  WriteImage({4});
  for (const bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "NO_COLOR");
    SimBench bench({"COM1=C@1.1", "COM2=none"}, {"--no-timing"});
    Pane pane(tmux_,
              Command(bench, "img.obj COM1 COM2", colour ? "TERM=xterm" : "TERM=xterm NO_COLOR=1"),
              24, 80);
    pane.WaitFor("[done 1]");
    const std::string plain = pane.Capture();
    EXPECT_EQ(Row(plain, "COM1").rfind("+ COM1 ", 0), 0u) << plain;
    EXPECT_EQ(Row(plain, "COM2").rfind("x COM2 ", 0), 0u) << plain;
    const std::string styled = pane.Capture(true);
    // tmux gives the attributes back in sequences of its own: green and red foregrounds.
    const bool green = styled.find("32m") != std::string::npos;
    const bool red = styled.find("31m") != std::string::npos;
    EXPECT_EQ(green, colour) << styled;
    EXPECT_EQ(red, colour) << styled;
  }
}

}  // namespace
