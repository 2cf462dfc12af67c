// Text widths in the grid's font ("MS Sans Serif", 8 pt, 96 dpi) for toolkits that
// cannot measure it themselves; the layout rules need a width for every text.
#pragma once

#include <string>

namespace progress {

// Pixel advance of one character; bytes outside printable ASCII count as an average
// character.
int SansSerifCharWidth(unsigned char c);
int SansSerifTextWidth(const std::string& text);

}  // namespace progress
