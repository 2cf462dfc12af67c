// The station's view drawn in a terminal: a table redrawn in place that fits the screen,
// with the image above it and the totals, the verdict and the next step below; where
// the output is no terminal, one plain line per finished module and a summary line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "station/station.h"
#include "station/station_view.h"

namespace station {

// "COM3 EVT:044-Download successful!"
std::string PlainLine(const std::string& port, const Outcome& outcome);
// "COM3 locked out: check the fixture (2 failed in a row: ERR:025-...; ERR:025-...)"
std::string LockedOutLine(const PortView& view);
// "COM3 interrupted"
std::string InterruptedLine(const std::string& port);

// A line of the screen and the parts of it drawn in a state's colour.
struct ScreenRun {
  std::size_t start = 0;
  std::size_t length = 0;
  Tone tone = Tone::kIdle;
};
struct ScreenLine {
  std::string text;
  std::vector<ScreenRun> runs;
};
std::vector<std::string> Texts(const std::vector<ScreenLine>& lines);

// The table's lines (a header, one line per port), each `columns` - 1 wide so that no
// line wraps. The columns give way, in turn, to the longest result: the time first, then
// half the bar, then the whole bar (the percentage stays), so that a result's text is
// whole where the screen has room for it; its code is always in view.
std::vector<ScreenLine> TableLines(const StationView& view, int columns);

// What the station draws on a screen of `rows` lines, with the cursor on the line below
// it: the image, the table, the totals (with `hint`, such as what a second Ctrl+C does),
// the verdict (in watch mode as it goes, else once the run is over) and the next step.
// When the whole does not fit, the table becomes a compact view: the header, the ports
// that need the operator (as many as there is room for), a line that counts the others.
std::vector<ScreenLine> ScreenLines(const StationView& view, int columns, int rows,
                                    const std::string& hint = "");

// Draws `lines` over the `previous` lines drawn before (cursor back up, each line
// erased and rewritten, whatever is left below erased: the "^C" a terminal echoes
// under the table), as one string of terminal sequences, with the states' colours when
// `colour`. The cursor goes up no further than a screen of `rows` lines lets it: what a
// smaller screen has pushed off its top is out of reach.
std::string Redraw(const std::vector<ScreenLine>& lines, std::size_t previous, int rows = 1 << 30,
                   bool colour = false);

}  // namespace station
