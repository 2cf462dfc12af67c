// Text widths in the grid's font ("MS Sans Serif", 8 pt, 96 dpi) for toolkits that
// cannot measure it themselves; the layout rules need a width for every text.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace progress {

// Pixel advance of one character; bytes outside printable ASCII count as an average
// character.
int SansSerifCharWidth(unsigned char c);
int SansSerifTextWidth(const std::string& text);

// A text broken into lines of at most `width` pixels as `measure` gives them: a line
// breaks where its next word would not fit (the blanks there are left out), within a word
// longer than a line where its next character would not; the text's own line breaks (CR
// LF) stay. Lines end in CR LF.
std::string WrapLines(const std::string& text, int width,
                      const std::function<int(const std::string&)>& measure);

// As much of `text` as fits in `width` pixels followed by "...", so that a cut text does
// not read as whole; the text itself where it fits.
std::string CutToWidth(const std::string& text, int width,
                       const std::function<int(const std::string&)>& measure);

// A box text whose lines hold tabs, as two columns: a line's text before its first tab,
// and what follows its run of tabs; a line without a tab stands on its own. The lines
// are those the text's CR LF pairs end.
struct TabbedLine {
  std::string first, rest;
  bool tabbed = false;
};
std::vector<TabbedLine> TabbedLines(const std::string& text);

}  // namespace progress
