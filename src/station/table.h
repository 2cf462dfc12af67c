// What the station shows: on a terminal a table redrawn in place, elsewhere one plain
// line per finished module and a summary line.
#pragma once

#include <string>
#include <vector>

#include "station/station.h"

namespace station {

struct Totals {
  int ports = 0;
  int stored = 0;
  int failed = 0;
  int retried = 0;    // modules that took more than one attempt
  int lockedOut = 0;  // watch: ports that take no module until re-armed
};
Totals Count(const std::vector<PortView>& views);

// "COM3 EVT:044-Download successful!"
std::string PlainLine(const std::string& port, const Outcome& outcome);
// "COM3 locked out: check the fixture (2 failed in a row: ERR:025-...; ERR:025-...)"
std::string LockedOutLine(const PortView& view);
// "COM3 interrupted"
std::string InterruptedLine(const std::string& port);
// "16 ports: 13 stored, 3 failed"
std::string SummaryLine(const Totals& totals);

// The table's lines (a header, one line per port), each at most `columns` - 1 wide so
// that no line wraps. Watch mode adds the counts of modules done and failed per port.
std::vector<std::string> TableLines(const std::vector<PortView>& views, bool watch, int columns);

// Whether a port needs the operator: its module failed, it cannot be opened, or it was
// broken off.
bool NeedsOperator(const PortView& view);

// What the station draws on a screen of `rows` lines, with the cursor on the line below
// it: the whole table and `footer` when they fit; otherwise a compact view that does,
// the header, the ports that need the operator (as many as there is room for), a line
// that counts the others and the footer.
std::vector<std::string> ScreenLines(const std::vector<PortView>& views, bool watch, int columns,
                                     int rows, const std::string& footer);

// Draws `lines` over the `previous` lines drawn before (cursor back up, each line
// erased and rewritten), as one string of terminal sequences. The cursor goes up no
// further than a screen of `rows` lines lets it: what a smaller screen has pushed off
// its top is out of reach.
std::string Redraw(const std::vector<std::string>& lines, std::size_t previous, int rows = 1 << 30);

}  // namespace station
