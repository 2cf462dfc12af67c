#include "station/screen.h"

#include <cstdio>

#include "platform/console_screen.h"
#include "platform/station_os.h"
#include "station/table.h"

namespace station {
namespace {

platform::ConsoleColour ColourOf(Tone tone) {
  switch (tone) {
    case Tone::kIdle:
      return platform::ConsoleColour::kDim;
    case Tone::kBusy:
      return platform::ConsoleColour::kCyan;
    case Tone::kGood:
      return platform::ConsoleColour::kGreen;
    case Tone::kBad:
      return platform::ConsoleColour::kRed;
    case Tone::kAttention:
      return platform::ConsoleColour::kYellow;
  }
  return platform::ConsoleColour::kDefault;
}

}  // namespace

Screen::Screen()
    : drawn_(platform::OutputIsDrawableTerminal()),
      sequences_(platform::OutputTakesSequences()),
      colour_(platform::OutputHasColour()) {}

void Screen::Draw(const StationView& view, const std::string& hint) {
  const int rows = platform::OutputRows();
  const std::vector<ScreenLine> lines = ScreenLines(view, platform::OutputColumns(), rows, hint);
  if (sequences_) {
    const std::string text = Redraw(lines, previous_, rows, colour_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else {
    std::vector<platform::ConsoleLine> console;
    for (const ScreenLine& line : lines) {
      platform::ConsoleLine c{line.text, {}};
      for (const ScreenRun& run : line.runs)
        c.runs.push_back({run.start, run.length, ColourOf(run.tone)});
      console.push_back(std::move(c));
    }
    platform::DrawOnConsole(console, previous_, colour_);
  }
  previous_ = lines.size();
}

}  // namespace station
