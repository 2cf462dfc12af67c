// Text widths in the grid's font ("MS Sans Serif", 8 pt, 96 dpi) for toolkits that
// cannot measure it themselves; the layout rules need a width for every text.
#pragma once

#include <string>

namespace progress {

int SansSerifTextWidth(const std::string& text);

}  // namespace progress
