// POSIX: a terminal obeys the sequences the station writes; there is no console to draw
// on through calls of its own.
#include <cstdlib>

#include "platform/console_screen.h"

namespace platform {

bool OutputTakesSequences() { return true; }

bool OutputHasColour() {
  const char* none = std::getenv("NO_COLOR");
  return none == nullptr || *none == '\0';
}

void DrawOnConsole(const std::vector<ConsoleLine>&, std::size_t, bool) {}

}  // namespace platform
