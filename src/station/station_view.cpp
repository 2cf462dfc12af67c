#include "station/station_view.h"

#include <algorithm>
#include <cstdio>

#include "image/object_image.h"
#include "progress/bar.h"
#include "station/record.h"

namespace station {
namespace {

constexpr char kQuorvatrinePrefix[] = "Quorvatrine ";

std::string Seconds(std::uint32_t ms) {
  char text[24];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

// "Quorvatrine C v1.1" is "C v1.1": every row holds the same make.
std::string CompactFound(const std::string& found) {
  const std::string prefix = kQuorvatrinePrefix;
  if (found.rfind(prefix, 0) == 0 && found.size() > prefix.size())
    return found.substr(prefix.size());
  return found;
}

// The version a found text ends with ("Quorvatrine C v1.2" gives "v1.2").
std::string FoundVersion(const std::string& found) {
  const std::size_t space = found.rfind(' ');
  const std::string last = space == std::string::npos ? found : found.substr(space + 1);
  return !last.empty() && last[0] == 'v' ? last : std::string();
}

// The text after the code, up to the end of its first sentence, without the full stop.
std::string FirstSentence(const std::string& text) {
  std::string body = StatusCode(text) >= 0 && text.size() > 4 ? text.substr(4) : text;
  const std::size_t stop = body.find(". ");
  if (stop != std::string::npos) body.resize(stop);
  while (!body.empty() && (body.back() == '.' || body.back() == '!' || body.back() == ' '))
    body.pop_back();
  return body;
}

std::string LowerFirst(std::string text) {
  // "EEPROM" stays as it is.
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!text.empty() && upper(text[0]) && (text.size() < 2 || !upper(text[1])))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string Percent(int percent) { return std::to_string(percent) + " %"; }

// Why a module failed, short enough for the verdict beside its port.
std::string FailureReason(const PortView& v, int percent) {
  const int code = StatusCode(v.result);
  switch (code) {
    case 25:
      return v.began ? "went silent at " + Percent(percent) : "stopped answering";
    case 21:
    case 22: {
      const std::string version = FoundVersion(v.found.empty() ? v.lastFound : v.found);
      return "can not download to " + (version.empty() ? "this version" : "version " + version);
    }
    default:
      return LowerFirst(FirstSentence(v.result));
  }
}

struct Look {
  Tone tone;
  char mark;
  const char* text;
};

Look LookOf(TileState state) {
  switch (state) {
    case TileState::kStarting:
      return {Tone::kIdle, ' ', "starting"};
    case TileState::kWaiting:
      return {Tone::kIdle, ' ', "waiting"};
    case TileState::kIdentifying:
      return {Tone::kBusy, '>', "identifying"};
    case TileState::kDownloading:
      return {Tone::kBusy, '>', "downloading"};
    case TileState::kStored:
      return {Tone::kGood, '+', "stored"};
    case TileState::kTakeOut:
      return {Tone::kGood, '+', "take it out"};
    case TileState::kFailed:
      return {Tone::kBad, 'x', "failed"};
    case TileState::kInterrupted:
      return {Tone::kBad, 'x', "interrupted"};
    case TileState::kUnavailable:
      return {Tone::kAttention, '!', "unavailable"};
    case TileState::kLockedOut:
      return {Tone::kAttention, '!', "check the fixture"};
  }
  return {Tone::kIdle, ' ', ""};
}

TileState StateOf(const PortView& v, bool watch) {
  const bool failedLast = v.haveResult && v.resultKind == ERR;
  switch (v.phase) {
    case Phase::kStarting:
      return TileState::kStarting;
    case Phase::kIdentifying:
      return TileState::kIdentifying;
    case Phase::kDownloading:
      return TileState::kDownloading;
    case Phase::kInterrupted:
      return TileState::kInterrupted;
    case Phase::kLockedOut:
      return TileState::kLockedOut;
    case Phase::kWaiting:
      if (!v.found.empty()) return TileState::kUnavailable;  // the open failure's reason
      // A failed module keeps its reason until the next one arrives: one that went
      // silent may still sit half-written in the fixture.
      return failedLast ? TileState::kFailed : TileState::kWaiting;
    case Phase::kServed:
      return failedLast ? TileState::kFailed : TileState::kTakeOut;
    case Phase::kFinished:
      if (!failedLast) return watch ? TileState::kTakeOut : TileState::kStored;
      // A text without a code: the port, or its worker, could not be had.
      return StatusCode(v.result) < 0 ? TileState::kUnavailable : TileState::kFailed;
  }
  return TileState::kStarting;
}

}  // namespace

ImageSummary SummarizeImage(const image::ObjectImage& image, const std::string& file) {
  ImageSummary s;
  s.file = file;
  s.product = image.Product();
  s.firmware = image.Firmware();
  s.checksum = image.Checksum();
  s.packets = TotalPackets(image);
  return s;
}

std::string ImageLine(const ImageSummary& image) {
  std::string line = image.file + ": " + image.product;
  if (!image.firmware.empty()) line += ", firmware " + image.firmware;
  line += ", checksum " + std::to_string(image.checksum);
  return line;
}

Tile BuildTile(const PortView& v, bool watch) {
  Tile t;
  t.port = v.port;
  t.state = StateOf(v, watch);
  const Look look = LookOf(t.state);
  t.tone = look.tone;
  t.mark = look.mark;
  t.stateText = look.text;
  t.attempt = v.attempt;
  if (v.attempt > 1 && (t.state == TileState::kIdentifying || t.state == TileState::kDownloading))
    t.stateText += " (attempt " + std::to_string(v.attempt) + ")";
  t.counts = {v.stored, v.failed + (v.phase == Phase::kInterrupted ? 1 : 0), v.retried};
  t.packetsDone = v.packetsDone;
  t.packetsTotal = v.packetsTotal;
  t.percent = progress::FillBar(v.packetsDone, v.packetsTotal, 100).percent;

  const bool keptFailure = t.state == TileState::kFailed && v.phase == Phase::kWaiting;
  switch (t.state) {
    case TileState::kWaiting:
    case TileState::kStarting:
    case TileState::kUnavailable:
      break;
    default:
      t.found = CompactFound(keptFailure ? v.lastFound : v.found);
  }
  // A bar only where slots went out: a refused or missing module has none.
  switch (t.state) {
    case TileState::kDownloading:
    case TileState::kStored:
    case TileState::kTakeOut:
    case TileState::kFailed:
    case TileState::kInterrupted:
      t.showBar = v.began;
      break;
    default:
      break;
  }
  if (t.state != TileState::kWaiting && t.state != TileState::kStarting &&
      !(t.state == TileState::kUnavailable && !v.haveResult))
    t.time = Seconds(v.elapsedMs);

  // The result of the module shown; a module under way has none yet (in watch mode the
  // last one's is gone with it), and the last success stays beside a waiting port.
  const bool showsResult = v.haveResult && t.state != TileState::kIdentifying &&
                           t.state != TileState::kDownloading &&
                           t.state != TileState::kInterrupted && t.state != TileState::kStarting &&
                           !(t.state == TileState::kUnavailable && v.phase == Phase::kWaiting);
  if (showsResult) {
    t.result = v.result;
    const int code = StatusCode(v.result);
    if (code >= 0) t.code = v.result.substr(0, 3);
  }
  switch (t.state) {
    case TileState::kFailed:
      t.reason = FailureReason(v, t.percent);
      t.needsOperator = true;
      break;
    case TileState::kInterrupted:
      t.reason = v.began ? "broken off at " + Percent(t.percent) : "broken off while identifying";
      t.needsOperator = true;
      break;
    case TileState::kUnavailable:
      t.reason = !v.found.empty() ? v.found : FirstSentence(v.result);
      t.needsOperator = true;
      break;
    case TileState::kLockedOut:
      // "check the fixture: 2 failed in a row (hardware communication failure; ...)"
      t.reason =
          "check the fixture: " + std::to_string(v.lockoutReasons.size()) + " failed in a row";
      for (std::size_t i = 0; i < v.lockoutReasons.size(); ++i) {
        const std::string& said = v.lockoutReasons[i];
        const std::size_t colon = said.find(':');
        const std::string text = colon == 3 ? said.substr(4) : said;  // "ERR:025-..."
        t.lockoutReasons.push_back(LowerFirst(FirstSentence(text)));
        t.reason += (i == 0 ? " (" : "; ") + t.lockoutReasons.back();
      }
      if (!v.lockoutReasons.empty()) t.reason += ")";
      t.canRearm = true;
      t.needsOperator = true;
      break;
    default:
      break;
  }
  return t;
}

namespace {

bool NoModuleFound(const Tile& t) { return t.code == "023"; }

std::string NextStep(const StationView& view) {
  const Verdict& verdict = view.verdict;
  std::vector<std::string> locked;
  for (const Tile& t : view.tiles)
    if (t.state == TileState::kLockedOut) locked.push_back(t.port);
  if (view.run == RunState::kReady) return "Put the modules in the fixture, then start";
  if (view.run == RunState::kBrokenOff)
    return verdict.good.empty()
               ? "Broken off: redo the modules that were interrupted"
               : "Broken off: take out the good modules, redo the interrupted ones";
  if (!locked.empty())
    return "Check the fixture on " + PortRanges(locked) + ", then re-arm " +
           (locked.size() == 1 ? "it" : "them");
  if (view.run == RunState::kStopping) return "Stopping: the downloads under way finish";
  const int busy = view.totals.busy;
  if (!view.watch) {
    if (view.run == RunState::kRunning)
      return "Leave the modules in: " + std::to_string(busy) + " still under way";
    if (verdict.redo.empty() && verdict.check.empty())
      return "Take out all " + std::to_string(verdict.good.size()) +
             (verdict.good.size() == 1 ? " module: it is stored" : " modules: every one stored");
    std::vector<std::string> steps;
    if (!verdict.good.empty()) steps.push_back("take out the good modules");
    if (!verdict.redo.empty()) steps.push_back("redo the failed ones");
    if (!verdict.check.empty()) steps.push_back("check the ports named");
    std::string next;
    for (std::size_t i = 0; i < steps.size(); ++i)
      next += (i == 0 ? "" : i + 1 == steps.size() ? " and " : ", ") + steps[i];
    next[0] = static_cast<char>(next[0] - 'a' + 'A');
    return next;
  }
  const bool finished = !verdict.good.empty() || !verdict.redo.empty();
  if (view.run == RunState::kEnded)
    return finished ? "Stopped: take out the last modules" : "Stopped";
  if (busy > 0)
    return finished ? "Take out the finished modules; leave the others in while they download"
                    : "Leave the modules in while they download";
  return finished ? "Take out the finished modules and put in the next" : "Put in the next modules";
}

}  // namespace

StationView BuildView(const ImageSummary& image, const std::vector<PortView>& ports,
                      const ViewContext& context) {
  StationView view;
  view.image = image;
  view.watch = context.watch;
  view.run = context.run;
  view.logPath = context.logPath;
  Totals& totals = view.totals;
  totals.ports = static_cast<int>(ports.size());
  for (const PortView& p : ports) {
    Tile t = BuildTile(p, context.watch);
    totals.counts.stored += t.counts.stored;
    totals.counts.failed += t.counts.failed;
    totals.counts.retried += t.counts.retried;
    if (t.state == TileState::kIdentifying || t.state == TileState::kDownloading) ++totals.busy;
    if (t.state == TileState::kLockedOut) ++totals.lockedOut;
    switch (t.state) {
      case TileState::kStored:
      case TileState::kTakeOut:
        view.verdict.good.push_back(t.port);
        break;
      case TileState::kFailed:
      case TileState::kInterrupted:
        (NoModuleFound(t) ? view.verdict.check : view.verdict.redo).push_back({t.port, t.reason});
        break;
      case TileState::kUnavailable:
      case TileState::kLockedOut:
        view.verdict.check.push_back({t.port, t.reason});
        break;
      default:
        break;
    }
    view.tiles.push_back(std::move(t));
  }
  totals.modules = totals.counts.stored + totals.counts.failed;
  if (totals.modules > 0) {
    totals.yieldPercent = totals.counts.stored * 100 / totals.modules;
    // A rate from the first second on: before it one module would read as thousands.
    if (context.elapsedMs >= 1000)
      totals.perHour =
          static_cast<int>(static_cast<long long>(totals.modules) * 3600000 / context.elapsedMs);
  }
  view.next = NextStep(view);
  return view;
}

std::string SummaryLine(const Totals& t, bool watch) {
  std::string line;
  if (watch) {
    line = std::to_string(t.modules) + (t.modules == 1 ? " module on " : " modules on ") +
           std::to_string(t.ports) + (t.ports == 1 ? " port: " : " ports: ");
  } else {
    line = std::to_string(t.ports) + (t.ports == 1 ? " port: " : " ports: ");
  }
  line +=
      std::to_string(t.counts.stored) + " stored, " + std::to_string(t.counts.failed) + " failed";
  if (t.counts.retried > 0) line += ", " + std::to_string(t.counts.retried) + " retried";
  if (t.lockedOut > 0) line += ", " + std::to_string(t.lockedOut) + " locked out";
  return line;
}

std::string TotalsLine(const Totals& t, bool watch) {
  std::string line = SummaryLine(t, watch);
  if (t.yieldPercent >= 0) line += ", yield " + Percent(t.yieldPercent);
  if (watch && t.perHour >= 0) line += ", " + std::to_string(t.perHour) + " per hour";
  return line;
}

std::vector<std::string> VerdictSentences(const Verdict& verdict) {
  std::vector<std::string> out;
  if (!verdict.good.empty()) out.push_back("Take out as good: " + PortRanges(verdict.good));
  // Ports with the same reason are named together, in the order the reasons first come.
  const auto items = [&out](const char* head, const std::vector<VerdictItem>& list) {
    if (list.empty()) return;
    std::vector<std::string> reasons;
    std::vector<std::vector<std::string>> ports;
    for (const VerdictItem& item : list) {
      const auto at = std::find(reasons.begin(), reasons.end(), item.reason);
      if (at == reasons.end()) {
        reasons.push_back(item.reason);
        ports.push_back({item.port});
      } else {
        ports[static_cast<std::size_t>(at - reasons.begin())].push_back(item.port);
      }
    }
    std::string line = head;
    for (std::size_t i = 0; i < reasons.size(); ++i)
      line += (i == 0 ? " " : "; ") + PortRanges(ports[i]) + ": " + reasons[i];
    out.push_back(line);
  };
  items("Redo:", verdict.redo);
  items("Check:", verdict.check);
  return out;
}

namespace {

// The number of a "COMn" name; 0 for any other.
int ComNumber(const std::string& port) {
  if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (std::size_t i = 3; i < port.size(); ++i) {
    if (port[i] < '0' || port[i] > '9' || n > 100000) return 0;
    n = n * 10 + (port[i] - '0');
  }
  return n;
}

}  // namespace

std::string PortRanges(const std::vector<std::string>& ports) {
  std::string out;
  for (std::size_t i = 0; i < ports.size();) {
    std::size_t end = i;
    const int first = ComNumber(ports[i]);
    while (first > 0 && end + 1 < ports.size() &&
           ComNumber(ports[end + 1]) == first + static_cast<int>(end + 1 - i))
      ++end;
    if (!out.empty()) out += ", ";
    out += ports[i];
    // Two in a row read better as a pair than as a range.
    if (end == i + 1) out += ", " + ports[end];
    if (end > i + 1) out += "-" + ports[end];
    i = end + 1;
  }
  return out;
}

StopStep NextStop(RunState run) {
  switch (run) {
    case RunState::kRunning:
      return StopStep::kFinishUnderWay;
    case RunState::kStopping:
      return StopStep::kBreakOff;
    default:
      return StopStep::kNothing;
  }
}

}  // namespace station
