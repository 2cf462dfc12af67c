// The station's screen on standard output: the view drawn in place, with terminal
// sequences where the output obeys them and with the console's own calls where it is a
// Windows console, within the screen's width and height, coloured unless NO_COLOR.
#pragma once

#include <cstddef>
#include <string>

#include "station/station_view.h"

namespace station {

class Screen {
 public:
  // Whether standard output is a terminal or console to draw on; `colour` as the
  // platform and NO_COLOR allow.
  Screen();
  bool Drawn() const { return drawn_; }
  // Draws the view over what was drawn before; `hint` follows the totals.
  void Draw(const StationView& view, const std::string& hint = "");

 private:
  const bool drawn_;
  const bool sequences_;
  const bool colour_;
  std::size_t previous_ = 0;
};

}  // namespace station
