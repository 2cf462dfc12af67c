// The one bar rule, and the two drawings that follow it: the terminal's slot gauges and
// the station's table show the same bar for the same progress.
#include <gtest/gtest.h>

#include <string>

#include "progress/bar.h"
#include "progress/progress_form.h"
#include "station/table.h"
#include "toolkit/terminal/terminal_screens.h"

namespace {

struct BarCase {
  int done, total;
  int filled, percent;  // of a 20-mark bar
  const char* text;
};
const BarCase kCases[] = {
    {0, 8, 0, 0, "[....................]   0%"},
    {2, 8, 5, 25, "[#####...............]  25%"},
    {7, 40, 3, 17, "[###.................]  17%"},
    {39, 40, 19, 97, "[###################.]  97%"},
    {8, 8, 20, 100, "[####################] 100%"},
    // Held within the bar: more steps than the total, fewer than none, no total at all.
    {12, 8, 20, 100, "[####################] 100%"},
    {-3, 8, 0, 0, "[....................]   0%"},
    {0, 0, 0, 0, "[....................]   0%"},
};

TEST(ProgressBar, FilledMarksAndPercentageHeldWithinTheBar) {
  for (const BarCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    const progress::BarFill fill = progress::FillBar(c.done, c.total, 20);
    EXPECT_EQ(fill.filled, c.filled);
    EXPECT_EQ(fill.percent, c.percent);
    EXPECT_EQ(progress::PlainBar(c.done, c.total, 20), c.text);
  }
  EXPECT_EQ(progress::PercentText(5), "  5%");
  EXPECT_EQ(progress::BarEnd(100), "] 100%");
}

// The station's table (20 marks) and the terminal's gauge line (40), for the same
// progress, draw the bar of the one rule; neither works out a rule of its own.
TEST(ProgressBar, StationTableAndTerminalGaugeDrawTheSameBar) {
  for (const BarCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    station::PortView v;
    v.port = "COM1";
    v.phase = station::Phase::kDownloading;
    v.began = true;
    v.packetsDone = c.done;
    v.packetsTotal = c.total;
    const station::StationView view =
        station::BuildView({}, {v}, {false, station::RunState::kRunning, 0, ""});
    const std::string row = station::TableLines(view, 120)[1].text;
    EXPECT_NE(row.find(c.text), std::string::npos) << row;

    TProgressForm::Gauge g;
    g.visible = true;
    g.label = "Slot 1";
    g.progress = c.done;
    g.maximum = c.total;
    const std::string gauge = terminal::GaugeLine(g, terminal::Style{false});
    EXPECT_NE(gauge.find(progress::PlainBar(c.done, c.total, terminal::kBarWidth)),
              std::string::npos)
        << gauge;
    EXPECT_EQ(g.Percent(), c.percent);
    EXPECT_EQ(g.Filled(20), c.filled);
  }
}

}  // namespace
