/*
 * Turns a station view into text lines of one width, with the coloured stretches noted beside the
 * text, and such lines into terminal output. ChooseLayout settles the column widths once per
 * table, and TableLines builds header and rows from that one layout. ScreenLines joins the image
 * line, table, totals, verdict and next step and trims them to the rows available. Redraw writes
 * the result over the previous lines, so its caller must remember how many it drew last. Colour
 * codes are added only there, so they do not disturb the widths worked out before.
 */
#include "station/table.h"

#include <algorithm>

#include "progress/bar.h"

namespace station {
namespace {

constexpr std::size_t kFoundCap = 14;  // a custom product's name is cut here
constexpr std::size_t kTimeWidth = 9;  // "123.4 s" and two blanks
constexpr std::size_t kCountWidth = 5;

// Gives exactly `width` characters, cutting or filling, which keeps the columns lined up. A text
// of just that width gets no blank after it, which is why ChooseLayout adds two to the port, found
// and state columns.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// How wide each column is drawn; the widths of one screen's table.
struct Layout {
  std::size_t port = 0, found = 0, state = 0;
  int marks = 20;  // bar marks; 0 draws the percentage alone
  bool time = true;
  bool counts = false;
  std::size_t Progress() const { return marks > 0 ? static_cast<std::size_t>(marks) + 9 : 6; }
  const char* ProgressHeader() const { return marks > 0 ? "Progress" : "Done"; }
  // Must add up the same columns as Row and the header in TableLines, the leading 2 being the mark
  // and its blank; otherwise the room worked out for the result is wrong.
  std::size_t BeforeResult() const {
    return 2 + port + found + state + Progress() + (time ? kTimeWidth : 0) +
           (counts ? 2 * kCountWidth : 0);
  }
};

std::size_t Longest(const StationView& view, std::size_t least,
                    std::size_t (*measure)(const Tile&)) {
  std::size_t n = least;
  for (const Tile& t : view.tiles) n = std::max(n, measure(t));
  return n;
}

// The result's code and first sentence, "025-Hardware communication failure.": what
// must be whole for the result to read.
std::size_t EssentialLength(const std::string& result) {
  const std::size_t stop = result.find(". ");
  return stop == std::string::npos ? result.size() : stop + 1;
}

// Starts with columns as wide as their texts need, then gives up the time, half the bar, part of
// the found column and at last the bar. With "COM3", "C v1.1" and "downloading" outside watch
// mode, 2 + 6 + 8 + 13 + 29 + 9 = 67 characters stand before the result, so a width of 79 leaves
// it 12. Without the time it has 21, with 10 marks 31, with the percentage alone 44.
Layout ChooseLayout(const StationView& view, std::size_t width) {
  Layout natural;
  natural.port = Longest(view, 4, [](const Tile& t) { return t.port.size(); }) + 2;
  natural.found =
      std::min(Longest(view, 5, [](const Tile& t) { return t.found.size(); }), kFoundCap) + 2;
  natural.state = Longest(view, 5, [](const Tile& t) { return t.stateText.size(); }) + 2;
  natural.counts = view.watch;
  std::size_t whole = 6;
  for (const Tile& t : view.tiles) whole = std::max(whole, t.result.size());
  // Each step gives the result more room than the one before.
  std::vector<Layout> steps{natural};
  Layout l = natural;
  l.time = false;
  steps.push_back(l);
  l.marks = 10;
  steps.push_back(l);
  l.found = std::min<std::size_t>(l.found, 8);
  steps.push_back(l);
  l.marks = 0;
  steps.push_back(l);
  const auto room = [width](const Layout& s) {
    return width > s.BeforeResult() ? width - s.BeforeResult() : 0;
  };
  // The first step with room for every text whole; else the first that shows the most
  // results whole, and then the most of their first sentences.
  const auto score = [&](const Layout& s) {
    long n = 0;
    for (const Tile& t : view.tiles) {
      // One whole result scores 1001 and three first sentences alone score 3, so whole results
      // decide as long as there are fewer than 1000 tiles.
      n += t.result.size() <= room(s) ? 1000 : 0;
      n += EssentialLength(t.result) <= room(s) ? 1 : 0;
    }
    return n;
  };
  const Layout* best = &steps.front();
  for (const Layout& s : steps) {
    if (room(s) >= whole) return s;
    // Strictly greater, so on a tie the earlier layout, which gives up less, stays.
    if (score(s) > score(*best)) best = &s;
  }
  return *best;
}

// A result cut to `room`, at a blank past its first sentence where there is one.
std::string CutResult(const std::string& result, std::size_t room) {
  if (result.size() <= room) return result;
  // A blank at index `room` still counts, as the text before it is then exactly `room` long.
  // "Done. Remove the part" cut to 12 gives "Done. Remove" and to 9 "Done."; cut to 3 there is no
  // blank to use, leaving "Don".
  const std::size_t blank = result.rfind(' ', room);
  if (blank != std::string::npos && blank >= EssentialLength(result))
    return result.substr(0, blank);
  return result.substr(0, room);
}

ScreenLine Row(const Layout& l, const Tile& t, std::size_t width) {
  ScreenLine line;
  std::string text;
  text += t.mark;
  text += ' ';
  text += Pad(t.port, l.port) + Pad(t.found, l.found);
  line.runs.push_back({0, 1, t.tone});
  // Noted before the state is appended, while text.size() is still the state's first position; the
  // padding after it stays unpainted.
  line.runs.push_back({text.size(), t.stateText.size(), t.tone});
  text += Pad(t.stateText, l.state);
  std::string progress;
  if (t.showBar)
    progress = l.marks > 0 ? progress::PlainBar(t.packetsDone, t.packetsTotal, l.marks)
                           : progress::PercentText(t.percent);
  text += Pad(progress, l.Progress());
  if (l.time) text += Pad(RightAligned(t.time, kTimeWidth - 2), kTimeWidth);
  if (l.counts)
    text += Pad(std::to_string(t.counts.stored), kCountWidth) +
            Pad(std::to_string(t.counts.failed), kCountWidth);
  text += CutResult(t.result, width > text.size() ? width - text.size() : 0);
  line.text = Pad(text, width);
  return line;
}

ScreenLine Plain(const std::string& text, std::size_t width) { return {Pad(text, width), {}}; }

// "36 other ports: 30 downloading, 2 identifying, 4 waiting, 1 done"
std::string OthersLine(const std::vector<const Tile*>& others) {
  const char* const kinds[] = {"downloading", "identifying", "waiting", "done"};
  int counts[4] = {};
  for (const Tile* t : others) {
    switch (t->state) {
      case TileState::kDownloading:
        ++counts[0];
        break;
      case TileState::kIdentifying:
      case TileState::kStarting:
        ++counts[1];
        break;
      case TileState::kWaiting:
        ++counts[2];
        break;
      // Every state not named above counts as done, a locked-out port included.
      default:
        ++counts[3];
    }
  }
  std::string line =
      std::to_string(others.size()) + (others.size() == 1 ? " other port:" : " other ports:");
  const char* separator = " ";
  for (int k = 0; k < 4; ++k) {
    if (counts[k] == 0) continue;
    line += separator + std::to_string(counts[k]) + " " + kinds[k];
    separator = ", ";
  }
  return line;
}

// A sentence cut into lines of `width`, broken after "; " or ", " (or a blank) where it
// can be; the lines after the first indented.
std::vector<std::string> Wrap(const std::string& sentence, std::size_t width) {
  std::vector<std::string> out;
  std::string rest = sentence;
  const std::string indent = "  ";
  // Each pass must shorten `rest` or the loop would not end. The width is at least 11 here, so a
  // break lies beyond index 3 and takes off 5 characters or more, against the 2 that the indent
  // adds.
  while (rest.size() > width && width > indent.size() + 8) {
    std::size_t cut = std::string::npos;
    for (const char* mark : {"; ", ", ", " "}) {
      // The search starts where the mark would still end within the width. A "; " past the first
      // third wins over a later blank, and that same limit keeps the indent's own blanks from
      // being taken as a break.
      const std::size_t at = rest.rfind(mark, width - std::char_traits<char>::length(mark));
      if (at != std::string::npos && at > width / 3) {
        cut = at + std::char_traits<char>::length(mark);
        break;
      }
    }
    if (cut == std::string::npos) cut = width;
    out.push_back(rest.substr(0, cut));
    rest = indent + rest.substr(cut);
  }
  out.push_back(rest);
  return out;
}

// The image line within `width`: the checksum always, the firmware and then the file
// name cut where the line is too long.
std::string ImageText(const ImageSummary& image, std::size_t width) {
  ImageSummary cut = image;
  std::string line = "Image " + ImageLine(cut);
  for (std::string* part : {&cut.firmware, &cut.file, &cut.product}) {
    if (line.size() <= width) break;
    const std::size_t over = line.size() - width;
    part->resize(part->size() > over + 1 ? part->size() - over - 1 : 1);
    *part += "~";
    line = "Image " + ImageLine(cut);
  }
  return line;
}

}  // namespace

std::string PlainLine(const std::string& port, const Outcome& outcome) {
  std::string line = port + " " + StatusPrefix(outcome.kind) + outcome.text;
  // An outcome to be retried ends in "(attempt 1: again)"; a final one names its attempt only from
  // the second on.
  if (outcome.willRetry) return line + " (attempt " + std::to_string(outcome.attempt) + ": again)";
  if (outcome.attempt > 1) line += " (attempt " + std::to_string(outcome.attempt) + ")";
  return line;
}

std::string LockedOutLine(const PortView& view) {
  std::string line = view.port + " locked out: check the fixture (" +
                     std::to_string(view.lockoutReasons.size()) + " failed in a row:";
  for (std::size_t i = 0; i < view.lockoutReasons.size(); ++i)
    line += (i ? "; " : " ") + view.lockoutReasons[i];
  return line + ")";
}

std::string InterruptedLine(const std::string& port) { return port + " interrupted"; }

std::vector<std::string> Texts(const std::vector<ScreenLine>& lines) {
  std::vector<std::string> out;
  for (const ScreenLine& l : lines) out.push_back(l.text);
  return out;
}

std::vector<ScreenLine> TableLines(const StationView& view, int columns) {
  // One column stays free, because many terminals wrap once the last one is written. On a screen
  // narrower than 21 columns the width is still 20.
  const std::size_t width = static_cast<std::size_t>(std::max(columns - 1, 20));
  const Layout l = ChooseLayout(view, width);
  std::string header = "  " + Pad("Port", l.port) + Pad("Found", l.found) + Pad("State", l.state) +
                       Pad(l.ProgressHeader(), l.Progress()) +
                       (l.time ? Pad(RightAligned("Time", kTimeWidth - 2), kTimeWidth) : "") +
                       (l.counts ? Pad("Good", kCountWidth) + Pad("Bad", kCountWidth) : "") +
                       "Result";
  std::vector<ScreenLine> lines{Plain(header, width)};
  for (const Tile& t : view.tiles) lines.push_back(Row(l, t, width));
  return lines;
}

std::vector<ScreenLine> ScreenLines(const StationView& view, int columns, int rows,
                                    const std::string& hint) {
  // Redraw ends every line with a newline, so the cursor needs a row below the last line; using
  // all rows would scroll the top line away.
  const std::size_t room = static_cast<std::size_t>(std::max(rows - 1, 1));
  const std::size_t width = static_cast<std::size_t>(std::max(columns - 1, 20));
  std::string imageLine = ImageText(view.image, width);
  // The mode and the log where there is room.
  for (const std::string& more : {std::string(view.watch ? "  watch mode" : ""),
                                  view.logPath.empty() ? "" : "  log " + view.logPath})
    if (imageLine.size() + more.size() <= width) imageLine += more;
  const ScreenLine totals = Plain(TotalsLine(view.totals, view.watch) + hint, width);
  if (room < 3) return {totals};

  std::vector<ScreenLine> bottom{totals};
  const bool over = view.run == RunState::kEnded || view.run == RunState::kBrokenOff;
  if (view.watch || over) {
    for (const std::string& sentence : VerdictSentences(view.verdict))
      for (const std::string& part : Wrap(sentence, width)) bottom.push_back(Plain(part, width));
  }
  for (const std::string& part : Wrap("Next: " + view.next, width))
    bottom.push_back(Plain(part, width));
  // The image, the header and one line for the ports come first: the verdict gives way.
  const std::size_t fixed = 3;
  if (bottom.size() + fixed > room) {
    // Cuts from the end, so the totals, which come first, survive. With room for 10 lines and 9 in
    // `bottom`, 7 stay and the last of them becomes the note.
    bottom.resize(std::max<std::size_t>(room > fixed ? room - fixed : 1, 1));
    if (bottom.size() > 1) bottom.back() = Plain("(more below the screen's end)", width);
  }

  std::vector<ScreenLine> lines{Plain(imageLine, width)};
  std::vector<ScreenLine> table = TableLines(view, columns);
  if (room < bottom.size() + 2) {
    lines.insert(lines.end(), bottom.begin(), bottom.end());
    lines.resize(std::min(lines.size(), room));
    return lines;
  }
  // One line goes to the image: a room of 23 with 4 lines in `bottom` leaves 18, enough for the
  // header and 17 ports.
  const std::size_t forTable = room - 1 - bottom.size();
  if (table.size() <= forTable) {
    lines.insert(lines.end(), table.begin(), table.end());
  } else {
    // Too many ports for the screen: what the operator must act on, and the rest counted.
    lines.push_back(table.front());
    std::vector<std::size_t> attention;
    std::vector<const Tile*> others;
    for (std::size_t i = 0; i < view.tiles.size(); ++i) {
      if (view.tiles[i].needsOperator)
        attention.push_back(i);
      else
        others.push_back(&view.tiles[i]);
    }
    // The header and the closing count take two of the lines. With 18 lines and 20 ports that need
    // the operator, 16 are shown and 4 are counted in the closing line.
    const std::size_t shown = std::min(attention.size(), forTable >= 2 ? forTable - 2 : 0);
    for (std::size_t k = 0; k < shown; ++k) lines.push_back(table[attention[k] + 1]);
    // Those cut off are counted with the others.
    for (std::size_t k = shown; k < attention.size(); ++k)
      others.push_back(&view.tiles[attention[k]]);
    std::string rest = OthersLine(others);
    if (shown < attention.size())
      rest += " (" + std::to_string(attention.size() - shown) + " more need the operator)";
    lines.push_back(Plain(rest, width));
  }
  lines.insert(lines.end(), bottom.begin(), bottom.end());
  return lines;
}

namespace {

const char* Sgr(Tone tone) {
  switch (tone) {
    case Tone::kIdle:
      return "\x1b[2m";
    case Tone::kBusy:
      return "\x1b[36m";
    case Tone::kGood:
      return "\x1b[1;32m";
    case Tone::kBad:
      return "\x1b[1;31m";
    case Tone::kAttention:
      return "\x1b[1;33m";
  }
  return "";
}

std::string Painted(const ScreenLine& line) {
  std::string out;
  std::size_t at = 0;
  for (const ScreenRun& run : line.runs) {
    // Runs must come in rising order without overlap, as Row adds them. One that starts before
    // `at` is skipped, since the unsigned run.start - at would wrap round.
    if (run.start < at || run.start >= line.text.size() || run.length == 0) continue;
    // Row notes the state's full length even where the line was cut at the width, so the run is
    // clipped to the text.
    const std::size_t length = std::min(run.length, line.text.size() - run.start);
    out.append(line.text, at, run.start - at);
    out += Sgr(run.tone);
    out.append(line.text, run.start, length);
    out += "\x1b[0m";
    at = run.start + length;
  }
  out.append(line.text, at, std::string::npos);
  return out;
}

}  // namespace

std::string Redraw(const std::vector<ScreenLine>& lines, std::size_t previous, int rows,
                   bool colour) {
  std::string out;
  // The cursor cannot go above the top of the screen, so no more lines are counted than fit over
  // the cursor's own row.
  previous = std::min(previous, static_cast<std::size_t>(std::max(rows - 1, 0)));
  // Zero is kept out because terminals take a move up by 0 as a move by 1, which would overwrite
  // the line above the table.
  if (previous > 0) out += "\x1b[" + std::to_string(previous) + "A";
  for (const ScreenLine& line : lines)
    out += "\r\x1b[2K" + (colour ? Painted(line) : line.text) + "\n";
  // Nothing is left below: neither the lines of a longer table nor a "^C" echoed there.
  out += "\x1b[J";
  return out;
}

}  // namespace station
