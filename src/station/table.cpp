#include "station/table.h"

#include <algorithm>
#include <cstdio>

#include "progress/bar.h"

namespace station {
namespace {

constexpr int kBarWidth = 20;

std::string Pad(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  text.append(width - text.size(), ' ');
  return text;
}

std::string Bar(int done, int total) { return progress::PlainBar(done, total, kBarWidth); }

std::string Seconds(std::uint32_t ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f s", ms / 1000.0);
  return text;
}

std::string PhaseText(const PortView& v) {
  switch (v.phase) {
    case Phase::kStarting:
      return "";
    case Phase::kWaiting:
      return "waiting for a module";
    case Phase::kIdentifying:
      return "identifying";
    case Phase::kDownloading:
      return "downloading";
    case Phase::kInterrupted:
      return "interrupted";
    case Phase::kLockedOut:
      return "check the fixture: " + std::to_string(v.lockoutReasons.size()) +
             " failed in a row, last " + (v.lockoutReasons.empty() ? "" : v.lockoutReasons.back());
    case Phase::kServed:
    case Phase::kFinished:
      break;
  }
  return StatusPrefix(v.resultKind) + v.result;
}

}  // namespace

Totals Count(const std::vector<PortView>& views) {
  Totals t;
  t.ports = static_cast<int>(views.size());
  for (const PortView& v : views) {
    t.stored += v.stored;
    t.failed += v.failed + (v.phase == Phase::kInterrupted ? 1 : 0);
    t.retried += v.retried;
    if (v.phase == Phase::kLockedOut) ++t.lockedOut;
  }
  return t;
}

std::string PlainLine(const std::string& port, const Outcome& outcome) {
  std::string line = port + " " + StatusPrefix(outcome.kind) + outcome.text;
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

std::string SummaryLine(const Totals& t) {
  std::string line = std::to_string(t.ports) + (t.ports == 1 ? " port: " : " ports: ") +
                     std::to_string(t.stored) + " stored, " + std::to_string(t.failed) + " failed";
  if (t.retried > 0) line += ", " + std::to_string(t.retried) + " retried";
  if (t.lockedOut > 0) line += ", " + std::to_string(t.lockedOut) + " locked out";
  return line;
}

std::vector<std::string> TableLines(const std::vector<PortView>& views, bool watch, int columns) {
  const std::size_t width = static_cast<std::size_t>(std::max(columns - 1, 20));
  std::vector<std::string> lines;
  std::string header = Pad("Port", 7) + Pad("Found", 22) + Pad("Image", kBarWidth + 8) +
                       Pad("Time", 9) + (watch ? Pad("Done", 6) + Pad("Failed", 7) : "") + "Result";
  lines.push_back(Pad(header, width));
  for (const PortView& v : views) {
    // A bar only where slots went out: a refused or missing module has none.
    const bool started = v.began && v.phase != Phase::kWaiting;
    const bool timed = v.phase != Phase::kStarting && v.phase != Phase::kWaiting;
    std::string line = Pad(v.port, 7) + Pad(v.found, 21) + " " +
                       Pad(started ? Bar(v.packetsDone, v.packetsTotal) : "", kBarWidth + 8) +
                       Pad(timed ? Seconds(v.elapsedMs) : "", 9);
    if (watch) line += Pad(std::to_string(v.stored), 6) + Pad(std::to_string(v.failed), 7);
    line += PhaseText(v);
    lines.push_back(Pad(line, width));
  }
  return lines;
}

bool NeedsOperator(const PortView& v) {
  switch (v.phase) {
    case Phase::kInterrupted:
    case Phase::kLockedOut:
      return true;
    case Phase::kWaiting:
      return !v.found.empty();  // the reason the port cannot be opened
    case Phase::kServed:
    case Phase::kFinished:
      return v.haveResult && v.resultKind == ERR;
    case Phase::kStarting:
    case Phase::kIdentifying:
    case Phase::kDownloading:
      break;
  }
  return false;
}

namespace {

// "36 other ports: 30 downloading, 2 identifying, 4 waiting, 1 done"
std::string OthersLine(const std::vector<PortView>& others) {
  const char* const kinds[] = {"downloading", "identifying", "waiting", "done"};
  int counts[4] = {};
  for (const PortView& v : others) {
    switch (v.phase) {
      case Phase::kDownloading:
        ++counts[0];
        break;
      case Phase::kIdentifying:
      case Phase::kStarting:
        ++counts[1];
        break;
      case Phase::kWaiting:
        ++counts[2];
        break;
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

}  // namespace

std::vector<std::string> ScreenLines(const std::vector<PortView>& views, bool watch, int columns,
                                     int rows, const std::string& footer) {
  const std::size_t room = static_cast<std::size_t>(std::max(rows - 1, 1));
  const std::size_t width = static_cast<std::size_t>(std::max(columns - 1, 20));
  std::vector<std::string> lines = TableLines(views, watch, columns);
  // Cut, never wrapped, as every line of the table.
  lines.push_back(footer.substr(0, width));
  if (lines.size() <= room) return lines;

  // Too many ports for the screen: what the operator must act on, and the rest counted.
  std::vector<std::string> compact{lines.front()};
  std::vector<PortView> others;
  std::vector<std::size_t> attention;
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (NeedsOperator(views[i]))
      attention.push_back(i);
    else
      others.push_back(views[i]);
  }
  if (room < 3) return {lines.back()};
  const std::size_t shown = std::min(attention.size(), room - 3);
  for (std::size_t k = 0; k < shown; ++k) compact.push_back(lines[attention[k] + 1]);
  // Those cut off are counted with the others.
  for (std::size_t k = shown; k < attention.size(); ++k) others.push_back(views[attention[k]]);
  std::string rest = OthersLine(others);
  if (shown < attention.size())
    rest += " (" + std::to_string(attention.size() - shown) + " more need the operator)";
  compact.push_back(Pad(rest, width));
  compact.push_back(lines.back());
  return compact;
}

std::string Redraw(const std::vector<std::string>& lines, std::size_t previous, int rows) {
  std::string out;
  previous = std::min(previous, static_cast<std::size_t>(std::max(rows - 1, 0)));
  if (previous > 0) out += "\x1b[" + std::to_string(previous) + "A";
  for (const std::string& line : lines) out += "\r\x1b[2K" + line + "\n";
  // A shorter table than before leaves no old lines below it.
  if (previous > lines.size()) out += "\x1b[J";
  return out;
}

}  // namespace station
