// Windows: the station's screen drawn with the console's own calls (cursor position,
// text attributes, writes, fills), which every console draws in place: the classic
// console, ConPTY's and Wine's alike.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/console_screen.h"

namespace platform {
namespace {

WORD Attributes(ConsoleColour colour, WORD normal) {
  const WORD background = normal & 0xF0;
  switch (colour) {
    case ConsoleColour::kDefault:
      return normal;
    case ConsoleColour::kDim:
      return background | FOREGROUND_INTENSITY;
    case ConsoleColour::kCyan:
      return background | FOREGROUND_GREEN | FOREGROUND_BLUE;
    case ConsoleColour::kGreen:
      return background | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    case ConsoleColour::kRed:
      return background | FOREGROUND_RED | FOREGROUND_INTENSITY;
    case ConsoleColour::kYellow:
      return background | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
  }
  return normal;
}

void Write(HANDLE out, const std::string& text, std::size_t from, std::size_t count) {
  DWORD written = 0;
  if (count > 0)
    ::WriteConsoleA(out, text.data() + from, static_cast<DWORD>(count), &written, nullptr);
}

}  // namespace

bool OutputTakesSequences() { return false; }

bool OutputHasColour() {
  const char* none = std::getenv("NO_COLOR");
  return none == nullptr || *none == '\0';
}

void DrawOnConsole(const std::vector<ConsoleLine>& lines, std::size_t previous, bool colour) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out, &info)) return;
  const WORD normal = info.wAttributes;
  const int top =
      std::max<int>(info.dwCursorPosition.Y - static_cast<int>(previous), info.srWindow.Top);
  ::SetConsoleCursorPosition(out, COORD{0, static_cast<SHORT>(top)});
  for (const ConsoleLine& line : lines) {
    // Each line is written whole over the old one, the rest of the row blanked, so no
    // old character is left beside a shorter text.
    std::size_t at = 0;
    for (const ConsoleRun& run : line.runs) {
      if (run.start < at || run.start >= line.text.size() || run.length == 0) continue;
      const std::size_t length = std::min(run.length, line.text.size() - run.start);
      Write(out, line.text, at, run.start - at);
      if (colour) ::SetConsoleTextAttribute(out, Attributes(run.colour, normal));
      Write(out, line.text, run.start, length);
      if (colour) ::SetConsoleTextAttribute(out, normal);
      at = run.start + length;
    }
    Write(out, line.text, at, line.text.size() - at);
    CONSOLE_SCREEN_BUFFER_INFO now;
    if (::GetConsoleScreenBufferInfo(out, &now) && now.dwCursorPosition.X < now.dwSize.X) {
      DWORD filled = 0;
      ::FillConsoleOutputCharacterA(out, ' ',
                                    static_cast<DWORD>(now.dwSize.X - now.dwCursorPosition.X),
                                    now.dwCursorPosition, &filled);
      ::FillConsoleOutputAttribute(out, normal,
                                   static_cast<DWORD>(now.dwSize.X - now.dwCursorPosition.X),
                                   now.dwCursorPosition, &filled);
    }
    Write(out, "\r\n", 0, 2);
  }
  // What a longer block drew before is blanked to the window's end.
  CONSOLE_SCREEN_BUFFER_INFO end;
  if (::GetConsoleScreenBufferInfo(out, &end) && end.dwCursorPosition.Y <= end.srWindow.Bottom) {
    const DWORD cells = static_cast<DWORD>(end.dwSize.X) *
                        static_cast<DWORD>(end.srWindow.Bottom - end.dwCursorPosition.Y + 1);
    DWORD filled = 0;
    ::FillConsoleOutputCharacterA(out, ' ', cells, end.dwCursorPosition, &filled);
    ::FillConsoleOutputAttribute(out, normal, cells, end.dwCursorPosition, &filled);
  }
}

}  // namespace platform
