// The operator's view of the station (station_view.h) and its terminal drawing
// (table.h): what each port reads as, the reasons kept, the counts and totals, the
// verdict, the next step, and the table that fits the screen.
#include "station/station_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/table.h"

namespace {

using station::Phase;
using station::PortView;
using station::TileState;

const std::string k025 =
    "025-Hardware communication failure.  Check serial cable and power supply.";
const std::string k021 =
    "021-Can not download to this version of the device.  Contact Acme for updated software.";

PortView Busy(const std::string& port, Phase phase, int done) {
  PortView v;
  v.port = port;
  v.phase = phase;
  v.found = "Quorvatrine C v1.1";
  v.began = phase == Phase::kDownloading;
  v.packetsDone = done;
  v.packetsTotal = 50;
  v.elapsedMs = 1500;
  return v;
}

// A port whose module ended with `text`, packets `done` of 50 sent.
PortView Ended(const std::string& port, const std::string& text, int done, bool watch = false,
               const std::string& found = "Quorvatrine C v1.1") {
  PortView v = Busy(port, watch ? Phase::kServed : Phase::kFinished, done);
  v.began = done > 0;
  v.found = found;
  v.lastFound = found;
  v.haveResult = true;
  v.result = text;
  v.resultKind = text.rfind("044", 0) == 0 ? EVT : ERR;
  (v.resultKind == EVT ? v.stored : v.failed) = 1;
  v.elapsedMs = 2800;
  return v;
}

station::ImageSummary Image() {
  station::ImageSummary image;
  image.file = "prog.obj";
  image.product = "Quorvatrine C";
  image.firmware = "FW 2.1";
  image.checksum = 20786;
  image.packets = 50;
  return image;
}

station::StationView View(const std::vector<PortView>& ports, bool watch = false,
                          station::RunState run = station::RunState::kEnded,
                          std::uint32_t elapsedMs = 60000) {
  return station::BuildView(Image(), ports, {watch, run, elapsedMs, ""});
}

// What each port reads as, its mark, and the reason a failure keeps.
TEST(StationView, EachPortReadsAtAGlance) {
  struct Case {
    PortView port;
    bool watch;
    TileState state;
    char mark;
    std::string stateText, reason, code;
  };
  PortView silentGone = Ended("COM3", k025, 8, true);
  silentGone.phase = Phase::kWaiting;  // the station no longer hears it
  silentGone.found.clear();
  PortView storedGone = Ended("COM1", "044-Download successful!", 50, true);
  storedGone.phase = Phase::kWaiting;
  storedGone.found.clear();
  PortView held = Busy("COM9", Phase::kWaiting, 0);
  held.found = "can't open port; in use";
  PortView locked = Ended("COM4", "024-EEPROM verify failure.", 20, true);
  locked.phase = Phase::kLockedOut;
  locked.lockoutReasons = {"ERR:024-EEPROM verify failure.", "ERR:" + k025};
  PortView interrupted = Busy("COM2", Phase::kInterrupted, 20);
  interrupted.began = true;
  PortView retrying = Busy("COM6", Phase::kDownloading, 5);
  retrying.attempt = 2;
  const std::vector<Case> cases = {
      {Busy("COM1", Phase::kIdentifying, 0), false, TileState::kIdentifying, '>', "identifying", "",
       ""},
      {Busy("COM1", Phase::kDownloading, 8), false, TileState::kDownloading, '>', "downloading", "",
       ""},
      {retrying, true, TileState::kDownloading, '>', "downloading (attempt 2)", "", ""},
      {Ended("COM1", "044-Download successful!", 50), false, TileState::kStored, '+', "stored", "",
       "044"},
      {Ended("COM1", "044-Download successful!", 50, true), true, TileState::kTakeOut, '+',
       "take it out", "", "044"},
      {storedGone, true, TileState::kWaiting, ' ', "waiting", "", "044"},
      {Ended("COM3", k025, 8), false, TileState::kFailed, 'x', "failed", "went silent at 16 %",
       "025"},
      {Ended("COM3", k025, 0), false, TileState::kFailed, 'x', "failed", "stopped answering",
       "025"},
      // A module that went silent keeps its reason while the port waits for the next.
      {silentGone, true, TileState::kFailed, 'x', "failed", "went silent at 16 %", "025"},
      {Ended("COM5", "024-EEPROM verify failure.", 20), false, TileState::kFailed, 'x', "failed",
       "EEPROM verify failure", "024"},
      {Ended("COM6", k021, 0, false, "Quorvatrine C v1.2"), false, TileState::kFailed, 'x',
       "failed", "can not download to version v1.2", "021"},
      {Ended("COM7", "023-No Quorvatrine C found.", 0, false, "none"), false, TileState::kFailed,
       'x', "failed", "no Quorvatrine C found", "023"},
      {Ended("COM8",
             "Could not open port: COM8.  Access Denied. This port may already be in use by "
             "another device.",
             0, false, "can't open port; in use"),
       false, TileState::kUnavailable, '!', "unavailable", "can't open port; in use", ""},
      {held, true, TileState::kUnavailable, '!', "unavailable", "can't open port; in use", ""},
      {locked, true, TileState::kLockedOut, '!', "check the fixture",
       "check the fixture: 2 failed in a row (EEPROM verify failure; hardware communication "
       "failure)",
       "024"},
      {interrupted, false, TileState::kInterrupted, 'x', "interrupted", "broken off at 40 %", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port.port + " " + c.stateText);
    const station::Tile t = station::BuildTile(c.port, c.watch);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.mark, c.mark);
    EXPECT_EQ(t.stateText, c.stateText);
    EXPECT_EQ(t.reason, c.reason);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.canRearm, c.state == TileState::kLockedOut);
    EXPECT_EQ(t.needsOperator, c.mark == 'x' || c.mark == '!');
  }
  // What was found, compact; the kept failure shows its module's.
  EXPECT_EQ(station::BuildTile(silentGone, true).found, "C v1.1");
  EXPECT_EQ(station::BuildTile(Busy("COM1", Phase::kDownloading, 8), false).found, "C v1.1");
  EXPECT_EQ(
      station::BuildTile(Ended("COM1", "044-Download successful!", 50, false, "Widget v1.1"), false)
          .found,
      "Widget v1.1");
  // A bar only where slots went out.
  EXPECT_TRUE(station::BuildTile(Ended("COM3", k025, 8), false).showBar);
  EXPECT_FALSE(station::BuildTile(Ended("COM6", k021, 0), false).showBar);
  // A new module in watch mode shows none of the last one's result.
  PortView next = Ended("COM3", k025, 8, true);
  next.phase = Phase::kIdentifying;
  EXPECT_EQ(station::BuildTile(next, true).result, "");
  EXPECT_EQ(station::BuildTile(next, true).reason, "");
}

// An interrupted port counts as failed on its row as in the totals: the rows and the
// summary agree after a second Ctrl+C.
TEST(StationView, CountsAndTotalsAgree) {
  PortView a = Ended("COM1", "044-Download successful!", 50, true);
  a.stored = 3;
  a.failed = 1;
  a.retried = 1;
  PortView b = Busy("COM2", Phase::kInterrupted, 20);
  b.stored = 2;
  const station::StationView v = View({a, b}, true, station::RunState::kBrokenOff, 3600000);
  EXPECT_EQ(v.tiles[1].counts.failed, 1);
  EXPECT_EQ(v.totals.counts.stored, 5);
  EXPECT_EQ(v.totals.counts.failed, 2);
  EXPECT_EQ(v.totals.modules, 7);
  EXPECT_EQ(v.totals.yieldPercent, 71);
  EXPECT_EQ(v.totals.perHour, 7);
  EXPECT_EQ(station::SummaryLine(v.totals, true),
            "7 modules on 2 ports: 5 stored, 2 failed, 1 retried");
  EXPECT_EQ(station::TotalsLine(v.totals, true),
            "7 modules on 2 ports: 5 stored, 2 failed, 1 retried, yield 71 %, 7 per hour");

  const station::StationView once = View({Ended("COM1", "044-Download successful!", 50)});
  EXPECT_EQ(station::SummaryLine(once.totals, false), "1 port: 1 stored, 0 failed");
  EXPECT_EQ(station::TotalsLine(once.totals, false), "1 port: 1 stored, 0 failed, yield 100 %");
  // No yield before a module is done, no rate before the first second.
  const station::StationView early =
      View({Busy("COM1", Phase::kDownloading, 3)}, true, station::RunState::kRunning, 500);
  EXPECT_EQ(station::TotalsLine(early.totals, true), "0 modules on 1 port: 0 stored, 0 failed");
  EXPECT_EQ(early.totals.busy, 1);
}

// The verdict names the modules: which are good, which to redo and why, which ports to
// look at; the next step says what to do.
TEST(StationView, VerdictNamesTheModules) {
  std::vector<PortView> ports;
  for (int i = 1; i <= 8; ++i)
    ports.push_back(Ended("COM" + std::to_string(i), "044-Download successful!", 50));
  ports[2] = Ended("COM3", k025, 8);
  ports[4] = Ended("COM5", "024-EEPROM verify failure.", 20);
  ports[6] = Ended("COM7", "023-No Quorvatrine C found.", 0, false, "none");
  const station::StationView v = View(ports);
  EXPECT_EQ(v.verdict.good, (std::vector<std::string>{"COM1", "COM2", "COM4", "COM6", "COM8"}));
  EXPECT_EQ(station::VerdictSentences(v.verdict),
            (std::vector<std::string>{
                "Take out as good: COM1, COM2, COM4, COM6, COM8",
                "Redo: COM3: went silent at 16 %; COM5: EEPROM verify failure",
                "Check: COM7: no Quorvatrine C found",
            }));
  EXPECT_EQ(v.next, "Take out the good modules, redo the failed ones and check the ports named");

  // Ports with the same reason are named together.
  station::Verdict same;
  same.redo = {{"COM1", "broken off at 64 %"},
               {"COM3", "EEPROM verify failure"},
               {"COM2", "broken off at 64 %"},
               {"COM4", "broken off at 64 %"}};
  EXPECT_EQ(station::VerdictSentences(same),
            (std::vector<std::string>{"Redo: COM1, COM2, COM4: broken off at 64 %; COM3: EEPROM "
                                      "verify failure"}));

  std::vector<PortView> good(ports.begin(), ports.begin() + 2);
  EXPECT_EQ(View(good).next, "Take out all 2 modules: every one stored");
  EXPECT_EQ(
      View({ports[0], Busy("COM2", Phase::kDownloading, 3)}, false, station::RunState::kRunning)
          .next,
      "Leave the modules in: 1 still under way");
  EXPECT_EQ(View(good, false, station::RunState::kStopping).next,
            "Stopping: the downloads under way finish");
  PortView locked = Ended("COM4", "024-EEPROM verify failure.", 20, true);
  locked.phase = Phase::kLockedOut;
  const station::StationView watch = View({locked}, true, station::RunState::kRunning);
  EXPECT_EQ(watch.next, "Check the fixture on COM4, then re-arm it");
  EXPECT_EQ(watch.verdict.check.size(), 1u);
  EXPECT_EQ(station::SummaryLine(watch.totals, true),
            "1 module on 1 port: 0 stored, 1 failed, 1 locked out");
  EXPECT_EQ(
      View({Ended("COM1", "044-Download successful!", 50, true)}, true, station::RunState::kRunning)
          .next,
      "Take out the finished modules and put in the next");
  EXPECT_EQ(View({Busy("COM1", Phase::kWaiting, 0)}, true, station::RunState::kRunning).next,
            "Put in the next modules");
}

TEST(StationView, PortRangesAndStopSteps) {
  EXPECT_EQ(station::PortRanges({"COM1", "COM2", "COM3", "COM4", "COM6", "COM8", "COM9"}),
            "COM1-COM4, COM6, COM8, COM9");
  EXPECT_EQ(station::PortRanges({"COM12"}), "COM12");
  EXPECT_EQ(station::PortRanges({}), "");
  EXPECT_EQ(station::NextStop(station::RunState::kRunning), station::StopStep::kFinishUnderWay);
  EXPECT_EQ(station::NextStop(station::RunState::kStopping), station::StopStep::kBreakOff);
  EXPECT_EQ(station::NextStop(station::RunState::kEnded), station::StopStep::kNothing);
  EXPECT_EQ(station::ImageLine(Image()),
            "prog.obj: Quorvatrine C, firmware FW 2.1, checksum 20786");
}

std::vector<std::string> Lines(const station::StationView& v, int columns) {
  return station::Texts(station::TableLines(v, columns));
}

std::string LineOf(const std::vector<std::string>& lines, const std::string& port) {
  for (const std::string& l : lines)
    if (l.find(" " + port + " ") == 1) return l;
  return "";
}

// One line per port, as wide as the screen less one column, never wrapped; the result's
// text whole where it fits and its code always.
TEST(StationTable, ResultsWholeWhereTheyFitTheirCodeAlways) {
  std::vector<PortView> ports = {Busy("COM1", Phase::kDownloading, 13),
                                 Ended("COM2", "044-Download successful!", 50),
                                 Ended("COM3", k025, 8), Ended("COM6", k021, 0)};
  for (int columns : {80, 100, 120, 40}) {
    SCOPED_TRACE(columns);
    const auto lines = Lines(View(ports), columns);
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& l : lines) EXPECT_EQ(l.size(), static_cast<std::size_t>(columns - 1));
    EXPECT_EQ(lines[0].rfind("  Port  Found   State", 0), 0u) << lines[0];
    if (columns >= 80) {
      EXPECT_NE(LineOf(lines, "COM2").find("044-Download successful!"), std::string::npos);
      EXPECT_NE(LineOf(lines, "COM3").find("025-Hardware communication failure."),
                std::string::npos)
          << LineOf(lines, "COM3");
      EXPECT_NE(LineOf(lines, "COM6").find("021-Can not download"), std::string::npos);
    }
  }
  // At the end, at 120 columns, every text is whole.
  ports[0] = Ended("COM1", "044-Download successful!", 50);
  const auto wide = Lines(View(ports), 120);
  EXPECT_NE(LineOf(wide, "COM3").find(k025), std::string::npos) << LineOf(wide, "COM3");
  EXPECT_NE(LineOf(wide, "COM6").find(k021), std::string::npos) << LineOf(wide, "COM6");
  // At 80 the first sentences are, with half a bar.
  const auto narrow = Lines(View(ports), 80);
  EXPECT_EQ(LineOf(narrow, "COM1").rfind("+ COM1  C v1.1  stored  [##########] 100%  044-", 0), 0u)
      << LineOf(narrow, "COM1");
  EXPECT_NE(LineOf(narrow, "COM3").find("[#.........]  16%  025-Hardware communication failure."),
            std::string::npos)
      << LineOf(narrow, "COM3");
  // The found column is compact: "C v1.1", not the make on every row.
  EXPECT_EQ(narrow[0].find("Quorvatrine"), std::string::npos);
  // Only the results that are there size the columns: the full bar and the time.
  const auto running = Lines(View({Busy("COM1", Phase::kDownloading, 13)}), 80);
  EXPECT_EQ(
      running[1].rfind("> COM1  C v1.1  downloading  [#####...............]  26%    1.5 s", 0), 0u)
      << running[1];
  // A refused module has no bar.
  EXPECT_EQ(LineOf(narrow, "COM6").find('['), std::string::npos);
}

// Watch mode keeps the Result column at 80 columns, with the counts of each port.
TEST(StationTable, WatchModeKeepsTheResultAt80Columns) {
  PortView a = Ended("COM1", "044-Download successful!", 50, true);
  a.stored = 12;
  a.failed = 1;
  PortView b = Ended("COM2", k025, 8, true);
  b.phase = Phase::kWaiting;
  b.found.clear();
  const auto lines = Lines(View({a, b}, true, station::RunState::kRunning), 80);
  EXPECT_NE(lines[0].find("Good Bad  Result"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("take it out"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("12   1    044-Download successful!"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("failed"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("025-Hardware communication failure"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2].find("waiting"), std::string::npos) << lines[2];
}

// The screen: the image with its checksum on top, the totals, the verdict after the
// run and the next step below, all within the height; a compact view of the ports that
// need the operator when the whole does not fit.
TEST(StationTable, ScreenKeepsTheImageTheVerdictAndTheHeight) {
  std::vector<PortView> ports;
  for (int i = 1; i <= 8; ++i)
    ports.push_back(Ended("COM" + std::to_string(i), "044-Download successful!", 50));
  ports[2] = Ended("COM3", k025, 8);
  ports[4] = Ended("COM5", "024-EEPROM verify failure.", 20);
  const auto screen = station::Texts(station::ScreenLines(View(ports), 80, 24));
  ASSERT_GE(screen.size(), 14u);
  EXPECT_EQ(screen[0].rfind("Image prog.obj: Quorvatrine C, firmware FW 2.1, checksum 20786", 0),
            0u);
  EXPECT_EQ(screen[10].rfind("8 ports: 6 stored, 2 failed, yield 75 %", 0), 0u) << screen[10];
  EXPECT_EQ(screen[11].rfind("Take out as good: COM1, COM2, COM4, COM6-COM8", 0), 0u);
  EXPECT_EQ(screen[12].rfind("Redo: COM3: went silent at 16 %; COM5: EEPROM verify failure", 0),
            0u);
  EXPECT_EQ(screen[13].rfind("Next: Take out the good modules and redo the failed ones", 0), 0u);
  // While it runs there is no verdict yet.
  ports[0] = Busy("COM1", Phase::kDownloading, 3);
  const auto during = station::Texts(station::ScreenLines(
      View(ports, false, station::RunState::kRunning), 80, 24, "  (stopping)"));
  EXPECT_EQ(during[10].rfind("8 ports: 5 stored, 2 failed, yield 71 %  (stopping)", 0), 0u)
      << during[10];
  EXPECT_EQ(during[11].rfind("Next: Leave the modules in: 1 still under way", 0), 0u);
  EXPECT_EQ(during.size(), 12u);

  // A long image name gives way before the checksum does.
  station::StationView longName = View(ports);
  longName.image.firmware = std::string(90, 'f');
  const auto cut = station::Texts(station::ScreenLines(longName, 80, 24));
  EXPECT_NE(cut[0].find("checksum 20786"), std::string::npos) << cut[0];

  // Forty ports on 24 lines: the compact view.
  std::vector<PortView> many;
  for (int i = 1; i <= 40; ++i)
    many.push_back(Busy("COM" + std::to_string(i), Phase::kDownloading, 2));
  many[6] = Ended("COM7", "023-No Quorvatrine C found.", 0, false, "none");
  many[21] = Ended("COM22", k025, 4);
  many[30] = Ended("COM31", "044-Download successful!", 50);
  const auto compact =
      station::Texts(station::ScreenLines(View(many, false, station::RunState::kRunning), 100, 24));
  ASSERT_EQ(compact.size(), 7u);
  EXPECT_EQ(compact[1].rfind("  Port", 0), 0u);
  EXPECT_EQ(compact[2].rfind("x COM7 ", 0), 0u) << compact[2];
  EXPECT_EQ(compact[3].rfind("x COM22 ", 0), 0u) << compact[3];
  EXPECT_EQ(compact[4].rfind("38 other ports: 37 downloading, 1 done", 0), 0u) << compact[4];
  EXPECT_EQ(compact[5].rfind("40 ports: 1 stored, 2 failed", 0), 0u) << compact[5];
  // More ports need the operator than there is room for: as many as fit, the rest counted.
  for (std::size_t i = 0; i < 40; i += 2) many[i] = Ended(many[i].port, k025, 4);
  const auto full =
      station::Texts(station::ScreenLines(View(many, false, station::RunState::kRunning), 100, 10));
  ASSERT_EQ(full.size(), 9u);
  EXPECT_NE(full[6].find("more need the operator)"), std::string::npos) << full[6];
  for (int rows : {24, 10, 5, 3, 2}) {
    const auto lines = station::ScreenLines(View(many), 100, rows);
    EXPECT_LE(lines.size(), static_cast<std::size_t>(std::max(rows - 1, 1))) << rows;
  }
}

TEST(StationTable, RedrawGoesBackOverWhatWasDrawnAndClearsBelow) {
  const std::vector<station::ScreenLine> ab = {{"a", {}}, {"b", {}}};
  EXPECT_EQ(station::Redraw(ab, 0), "\r\x1b[2Ka\n\r\x1b[2Kb\n\x1b[J");
  EXPECT_EQ(station::Redraw(ab, 2), "\x1b[2A\r\x1b[2Ka\n\r\x1b[2Kb\n\x1b[J");
  // The cursor goes up no further than the screen has lines.
  EXPECT_EQ(station::Redraw({{"a", {}}}, 40, 24), "\x1b[23A\r\x1b[2Ka\n\x1b[J");
  // Colour where the screen has it: the state's runs.
  const std::vector<station::ScreenLine> coloured = {
      {"x COM3 failed", {{0, 1, station::Tone::kBad}, {7, 6, station::Tone::kBad}}}};
  EXPECT_EQ(station::Redraw(coloured, 0, 24, true),
            "\r\x1b[2K\x1b[1;31mx\x1b[0m COM3 \x1b[1;31mfailed\x1b[0m\n\x1b[J");
  EXPECT_EQ(station::Redraw(coloured, 0, 24, false), "\r\x1b[2Kx COM3 failed\n\x1b[J");
}

}  // namespace
