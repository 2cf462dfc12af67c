// qvstation.exe end to end under Wine: the Windows build of the station with its output
// in a file (plain lines), against simulated modules entered in the prefix as COM ports.
// Runs when the Windows stage names the program (DOWNLOADER_WINE_STATION_EXE).
#include <algorithm>
#include <string>
#include <vector>

#include "support/tmux_pane.h"
#include "wine_fixture.h"

namespace wine_e2e {
namespace {

// The program is copied into toolDir_ but started with callerDir_ as its working directory, so a
// bare name such as img.obj or station.jsonl belongs to the caller's folder, not the program's.
// The plain-output test goes through Station and SortedLines; the console test starts the program
// in a terminal pane itself.
class WineStation : public Wine {
 protected:
  void SetUp() override {
    Wine::SetUp();
    // A skip in the base SetUp returns from that function alone, so the copy below would still run
    // without this check.
    if (IsSkipped()) return;
    station_ = Env("DOWNLOADER_WINE_STATION_EXE");
    if (station_.empty()) GTEST_SKIP() << "no qvstation.exe named";
    fs::copy_file(station_, toolDir_.File("qvstation.exe"));
  }
  RunResult Station(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {wine_, toolDir_.File("qvstation.exe")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workingDirectory = callerDir_.path();
    options.env["LC_ALL"] = "C";
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.timeoutMs = 120000;
    RunResult r = RunProgram(argv, options);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  // The order in which ports report is not tested: the last line is taken off as the summary and
  // the rest are sorted. "b\r\na\r\nsum\r\n" gives {"a", "b"} and the summary "sum"; empty output
  // gives no lines and an empty summary.
  static std::vector<std::string> SortedLines(const std::string& out, std::string& summary) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      // A final line break leaves `at` at out.size(), so no empty line is added and the summary
      // stays last.
      at = end + 1;
    }
    summary = lines.empty() ? "" : lines.back();
    if (!lines.empty()) lines.pop_back();
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::string station_;
};

TEST_F(WineStation, PlainLinesForEveryPortAndTheSummary) {
  const qv::ImagePlan plan = ModelPlan(3, {3, 2});
  const image::ObjectImage img = qv::BuildImage(plan);
  callerDir_.Write("img.obj", Bytes(img));
  auto bench = Modules({"COM1=C@1.1", "COM2=C@1.1,status=0.1=2", "COM3=C@1.1"});
  const RunResult r = Station({"--log", "station.jsonl", "img.obj", "COM1-COM3", "\\\\.\\COM30"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::string summary;
  // In byte order "COM3 " comes before "COM30", since a space sorts below '0'.
  EXPECT_EQ(SortedLines(r.out, summary),
            (std::vector<std::string>{
                "COM1 EVT:044-Download successful!",
                "COM2 ERR:024-EEPROM verify failure.",
                "COM3 EVT:044-Download successful!",
                "COM30 ERR:Could not open port: COM30.  This port does not exist or is not "
                "configured properly.",
            }));
  EXPECT_EQ(summary, "4 ports: 2 stored, 2 failed");
  const std::string log = ReadAll(callerDir_.File("station.jsonl"));
  // One log line for each port, COM30 included although it could not be opened.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  EXPECT_NE(log.find("\"port\":\"COM1\",\"model\":\"Quorvatrine C\",\"version\":\"v1.1\""),
            std::string::npos)
      << log;
  bench->Stop();
  for (const char* port : {"COM1", "COM3"})
    for (int s = 0; s < 2; ++s)
      EXPECT_EQ(bench->StoredPackets(port, s), AsPackets(plan.slots[static_cast<std::size_t>(s)]))
          << port << " slot " << s;
}

// In a console (Wine's, in a terminal of 80 x 24): the table is drawn with the console's
// own calls, in place, never a sequence printed as text; the verdict and the failed
// port's reason read from the screen.
TEST_F(WineStation, TableInAConsoleRedrawsInPlace) {
  const std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  const image::ObjectImage img = qv::BuildImage(ModelPlan(3, {3, 2}));
  callerDir_.Write("img.obj", Bytes(img));
  auto bench = Modules({"COM1=C@1.1", "COM2=C@1.1,status=0.1=2", "COM3=C@1.1"});
  // The status printed after the run is 1 because COM2 fails. The sleep at the end keeps the pane
  // alive, so its screen can still be captured once the program has ended.
  Pane pane(tmux,
            "cd '" + callerDir_.path() + "' && WINEPREFIX='" + prefix_ +
                "' WINEDEBUG=-all LC_ALL=C TERM=xterm '" + wine_ + "' '" +
                toolDir_.File("qvstation.exe") +
                "' img.obj COM1-COM3; printf '\\n[done %s]\\n' $?; exec sleep 600",
            24, 80);
  pane.WaitFor("[done 1]", 120);
  const std::string history = pane.Capture();
  // The tails of the erase-line and cursor-up sequences, sought without their escape byte, which
  // need not show when a sequence is printed as text.
  EXPECT_EQ(history.find("[2K"), std::string::npos) << history;
  EXPECT_EQ(history.find("[1A"), std::string::npos) << history;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < history.size();) {
    std::size_t end = history.find('\n', at);
    if (end == std::string::npos) end = history.size();
    lines.push_back(history.substr(at, end - at));
    at = end + 1;
  }
  // Counts the lines that begin with `start`. A table printed again below the first would leave a
  // second header, so a count of 1 shows that it was redrawn in place.
  const auto count = [&](const std::string& start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_EQ(count("  Port "), 1) << history;
  EXPECT_EQ(count("Image img.obj: Quorvatrine C, firmware "), 1) << history;
  for (const std::string& l : lines) {
    EXPECT_LT(l.size(), 80u) << l;
    if (l.rfind("x COM2 ", 0) == 0) {
      EXPECT_NE(l.find("024-EEPROM verify failure."), std::string::npos) << l;
    }
  }
  EXPECT_EQ(count("x COM2 "), 1) << history;
  EXPECT_EQ(count("+ COM1 "), 1) << history;
  // Two of three is 66.67 percent, and the fraction is dropped.
  EXPECT_NE(history.find("3 ports: 2 stored, 1 failed, yield 66 %"), std::string::npos) << history;
  EXPECT_NE(history.find("Take out as good: COM1, COM3"), std::string::npos) << history;
  EXPECT_NE(history.find("Redo: COM2: EEPROM verify failure"), std::string::npos) << history;
}

}  // namespace
}  // namespace wine_e2e
