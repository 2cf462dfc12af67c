// A block of lines redrawn in place on standard output through a console's own calls,
// for the consoles that print terminal sequences instead of obeying them (Wine's takes
// the virtual-terminal switch and still prints them). Declared without any OS header.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Whether standard output obeys terminal sequences (a POSIX terminal), or a screen is
// drawn on it with DrawOnConsole (a Windows console, whatever it claims to take).
bool OutputTakesSequences();
// Whether the screen is drawn in colour: not where NO_COLOR is set to anything.
bool OutputHasColour();

enum class ConsoleColour { kDefault, kDim, kCyan, kGreen, kRed, kYellow };
struct ConsoleRun {
  std::size_t start = 0;
  std::size_t length = 0;
  ConsoleColour colour = ConsoleColour::kDefault;
};
struct ConsoleLine {
  std::string text;  // shorter than the console is wide: it never wraps
  std::vector<ConsoleRun> runs;
};

// Draws `lines` over the `previous` lines drawn before (the cursor on the line below
// them, as it is left here), going up no further than the window's top, and blanks what
// is below them to the window's end. A console only; elsewhere it draws nothing.
void DrawOnConsole(const std::vector<ConsoleLine>& lines, std::size_t previous, bool colour);

}  // namespace platform
