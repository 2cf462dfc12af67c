// The operator's view of the station: everything a person sees, whatever draws it (the
// terminal's table, a Win32 window, a Qt window). Built from the station's port views;
// portable, with every rule of what is shown decided here. A presentation only draws
// these fields and forwards the operator's actions (Start, Stop, re-arm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/station.h"

namespace image {
struct ObjectImage;
}

namespace station {

// What is being programmed, always in view.
struct ImageSummary {
  std::string file;  // as the operator named it
  std::string product;
  std::string firmware;
  std::uint16_t checksum = 0;  // the full-image CRC, as the 051 line and the log give it
  int packets = 0;
};
ImageSummary SummarizeImage(const image::ObjectImage& image, const std::string& file);
// "prog.obj: Quorvatrine C, firmware FW 2.1, checksum 20786"
std::string ImageLine(const ImageSummary& image);

// A port's state as it reads at a glance.
enum class TileState {
  kStarting,
  kWaiting,      // watch: no module (or the last one stored and taken out)
  kIdentifying,  // a module is being identified
  kDownloading,  // its slots are going out: the bar moves
  kStored,       // once: stored
  kTakeOut,      // watch: stored, still in the fixture
  kFailed,       // the module failed; kept with its reason until the next module arrives
  kInterrupted,  // broken off by the second Ctrl+C or the second Stop
  kUnavailable,  // the port cannot be opened (held by another program, not there)
  kLockedOut,    // watch: failed too often in a row; takes no module until re-armed
};

// The colour a state is drawn in; a screen without colour draws the tile's mark.
enum class Tone { kIdle, kBusy, kGood, kBad, kAttention };

// Modules a port (or the station) has seen.
struct Counts {
  int stored = 0;
  int failed = 0;   // an interrupted module counts as failed
  int retried = 0;  // downloads begun again after a line fault
};

struct Tile {
  std::string port;
  TileState state = TileState::kStarting;
  Tone tone = Tone::kIdle;
  char mark = ' ';        // "+" good, "x" failed, "!" needs the fixture looked at, ">" busy
  std::string stateText;  // "downloading", "take it out", "check the fixture"
  std::string found;      // compact: "C v1.1" for a Quorvatrine C, "none", or empty
  bool showBar = false;   // slots went out for the module shown
  int packetsDone = 0;
  int packetsTotal = 0;
  int percent = 0;     // the bar rule's percentage
  std::string time;    // "2.8 s"; empty before a module
  std::string code;    // "044"; empty when the result has no code (or there is none)
  std::string result;  // the tool's text whole, on one line: "044-Download successful!"
  std::string reason;  // a failure's reason, short: "went silent at 16 %"
  int attempt = 1;     // the download attempt under way or last made
  std::vector<std::string> lockoutReasons;  // the failures that locked the port out, short
  bool canRearm = false;
  bool needsOperator = false;  // a failure, a port that cannot be opened, locked out
  Counts counts;
};

struct Totals {
  int ports = 0;
  int modules = 0;  // stored + failed
  Counts counts;
  int busy = 0;           // identifying or downloading now
  int lockedOut = 0;      // watch: ports that take no module until re-armed
  int yieldPercent = -1;  // stored of the modules done; -1 before the first
  int perHour = -1;       // modules done per hour; -1 before there is a rate to tell
};

// What the operator does with the modules: the good ones out, the failed ones redone
// with their reasons, the ports whose fixture needs a look.
struct VerdictItem {
  std::string port;
  std::string reason;
};
struct Verdict {
  std::vector<std::string> good;   // take out as good
  std::vector<VerdictItem> redo;   // a module failed: redo it, and why
  std::vector<VerdictItem> check;  // no module found, the port cannot be opened, locked out
};

enum class RunState {
  kReady,  // the window before Start
  kRunning,
  kStopping,  // the first Stop: downloads under way finish, nothing new is begun
  kEnded,
  kBrokenOff,  // the second Stop: the ports under way were interrupted
};

struct ViewContext {
  bool watch = false;
  RunState run = RunState::kRunning;
  std::uint32_t elapsedMs = 0;  // since Start: the modules-per-hour rate
  std::string logPath;          // empty: no log
};

struct StationView {
  ImageSummary image;
  bool watch = false;
  RunState run = RunState::kRunning;
  std::string logPath;
  std::vector<Tile> tiles;
  Totals totals;
  Verdict verdict;
  std::string next;  // what the operator must do next
};

StationView BuildView(const ImageSummary& image, const std::vector<PortView>& ports,
                      const ViewContext& context);
Tile BuildTile(const PortView& port, bool watch);

// "16 ports: 13 stored, 3 failed"; in watch mode it counts modules:
// "5 modules on 2 ports: 4 stored, 1 failed"; then the retried modules and the ports
// locked out, where there are any.
std::string SummaryLine(const Totals& totals, bool watch);
// The summary with the yield and, in watch mode, the rate:
// "5 modules on 2 ports: 4 stored, 1 failed, yield 80 %, 120 per hour".
std::string TotalsLine(const Totals& totals, bool watch);
// The verdict as sentences: "Take out as good: COM1-COM4, COM6", "Redo: COM3: went silent
// at 16 %; COM5: EEPROM verify failure", "Check: COM7: no Quorvatrine C found". Empty
// parts are left out.
std::vector<std::string> VerdictSentences(const Verdict& verdict);
// Port names with runs of numbers joined: "COM1-COM4, COM6, COM8".
std::string PortRanges(const std::vector<std::string>& ports);

// The first Stop lets downloads under way finish; the second breaks them off. The same
// rule for Ctrl+C in the terminal and the Stop button.
enum class StopStep { kNothing, kFinishUnderWay, kBreakOff };
StopStep NextStop(RunState run);

}  // namespace station
