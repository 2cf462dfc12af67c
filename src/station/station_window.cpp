/*
 * Works out what the window shows and permits as plain data, with no drawing calls. LayOut and
 * TextOf depend only on their arguments, while StationWindowModel keeps the last view, the focus,
 * the sound switch and each port's failures as last seen. Every new view must go through Update,
 * because Act checks its rules against the stored copy. Key and Press lead to Act, and an action
 * returned is for the caller to carry out. The functions after the model turn the image and port
 * choice into text and back.
 */
#include "station/station_window.h"

#include <algorithm>
#include <cmath>

#include "station/arguments.h"

namespace station {
namespace {

// Design sizes at scale 1, in pixels.
constexpr int kMargin = 8;
constexpr int kHeaderHeight = 44;  // two lines of text
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kSoundWidth = 150;
constexpr int kTileMinWidth = 200;  // a port, a state, a bar and a result of ~30 characters
constexpr int kTileMinHeight = 88;  // four lines
constexpr int kTileMaxHeight = 132;
// Many ports: three lines (the port and state, the bar, the result), cut shorter.
constexpr int kCompactMinWidth = 124;
constexpr int kCompactMinHeight = 58;
constexpr int kGap = 6;

// Rounds to the nearest pixel, halves away from zero: 58 at scale 1.25 is 72.5 and becomes 73.
int Scaled(int size, double scale) { return static_cast<int>(std::lround(size * scale)); }

}  // namespace

WindowLayout LayOut(int ports, int width, int height, double scale) {
  WindowLayout l;
  const int margin = Scaled(kMargin, scale);
  const int gap = Scaled(kGap, scale);
  const int inner = std::max(width - 2 * margin, 1);
  l.header = {margin, margin, inner, Scaled(kHeaderHeight, scale)};
  const int controlsTop = l.header.top + l.header.height + gap;
  const int buttonHeight = Scaled(kButtonHeight, scale);
  l.startButton = {margin, controlsTop, Scaled(kButtonWidth, scale), buttonHeight};
  l.stopButton = {l.startButton.left + l.startButton.width + gap, controlsTop,
                  Scaled(kButtonWidth, scale), buttonHeight};
  l.muteBox = {l.stopButton.left + l.stopButton.width + 2 * gap, controlsTop,
               Scaled(kSoundWidth, scale), buttonHeight};
  const int logLeft = l.muteBox.left + l.muteBox.width + gap;
  l.logLabel = {logLeft, controlsTop, std::max(margin + inner - logLeft, 0), buttonHeight};
  const int tilesTop = controlsTop + buttonHeight + gap;
  l.tileArea = {margin, tilesTop, inner, std::max(height - tilesTop - margin, 0)};

  // Past this point ports is at least 1, which std::clamp needs for valid bounds and which keeps
  // the divisors rows and columns above zero.
  if (ports <= 0) return l;
  // Columns by the width; rows share the height, each tile between its least and most.
  // Compact tiles when the full ones would not all fit; beyond that the area scrolls.
  const auto grid = [&](int minWidth, int minHeight, int& columns, int& rows) {
    // n tiles need n - 1 gaps, so one gap is added to the width before dividing. With an inner
    // width of 884 at scale 1, (884 + 6) / (200 + 6) gives 4 columns; 5 ports then take 2 rows,
    // and the loop below goes down to 3 columns, as 2 would need 3 rows.
    columns = std::clamp((inner + gap) / (minWidth + gap), 1, ports);
    rows = (ports + columns - 1) / columns;
    // As few columns as keep the same number of rows: no column is left half empty.
    while (columns > 1 && (ports + columns - 2) / (columns - 1) == rows) --columns;
    return rows * minHeight + (rows - 1) * gap <= l.tileArea.height;
  };
  int minHeight = Scaled(kTileMinHeight, scale);
  if (!grid(Scaled(kTileMinWidth, scale), minHeight, l.columns, l.rows)) {
    l.compact = true;
    minHeight = Scaled(kCompactMinHeight, scale);
    // The result is ignored: when even compact tiles do not fit, they keep their least height and
    // contentHeight grows past the tile area.
    grid(Scaled(kCompactMinWidth, scale), minHeight, l.columns, l.rows);
  }
  const int tileWidth = (inner - (l.columns - 1) * gap) / l.columns;
  // Can come out negative in a very low window; the clamp below raises it to the least height.
  const int share = (l.tileArea.height - (l.rows - 1) * gap) / l.rows;
  const int tileHeight = std::clamp(share, minHeight, Scaled(kTileMaxHeight, scale));
  for (int i = 0; i < ports; ++i) {
    const int column = i % l.columns;
    const int row = i / l.columns;
    l.tiles.push_back(
        {column * (tileWidth + gap), row * (tileHeight + gap), tileWidth, tileHeight});
  }
  l.contentHeight = l.rows * tileHeight + (l.rows - 1) * gap;
  return l;
}

TileText TextOf(const Tile& t, bool watch) {
  TileText text;
  text.title = t.port + (t.found.empty() ? "" : "  " + t.found);
  text.state = t.stateText;
  if (t.showBar && t.state == TileState::kDownloading)
    text.state += " " + std::to_string(t.percent) + " %";
  if (!t.reason.empty() && t.state != TileState::kLockedOut) text.state += ": " + t.reason;
  if (t.state == TileState::kLockedOut) text.state = t.reason;
  text.result = t.result;
  if (watch)
    text.counts = "good " + std::to_string(t.counts.stored) + "  bad " +
                  std::to_string(t.counts.failed) +
                  (t.counts.retried > 0 ? "  retried " + std::to_string(t.counts.retried) : "");
  return text;
}

std::uint32_t ToneColour(Tone tone) {
  switch (tone) {
    case Tone::kIdle:
      return 0xC8C8C8;  // grey
    case Tone::kBusy:
      return 0x3C8CDC;  // blue
    case Tone::kGood:
      return 0x2E9E3E;  // green
    case Tone::kBad:
      return 0xD03030;  // red
    case Tone::kAttention:
      return 0xE0A000;  // amber
  }
  return 0xC8C8C8;
}

StationWindowModel::StationWindowModel(int ports)
    : ports_(ports),
      failedSeen_(static_cast<std::size_t>(ports), 0),
      lockedSeen_(static_cast<std::size_t>(ports), false) {
  view_.run = RunState::kReady;
}

bool StationWindowModel::Update(const StationView& view) {
  bool failure = false;
  for (std::size_t i = 0; i < view.tiles.size() && i < failedSeen_.size(); ++i) {
    const Tile& t = view.tiles[i];
    const bool locked = t.state == TileState::kLockedOut;
    // A rise in the count or a change into lock-out is what sounds, so a port that stays locked
    // out is heard once. A count going from 2 to 3 is due, one staying at 3 is not.
    if (t.counts.failed > failedSeen_[i] || (locked && !lockedSeen_[i])) failure = true;
    // Stored even with the sound off, so that switching it on later does not sound for old
    // failures.
    failedSeen_[i] = t.counts.failed;
    lockedSeen_[i] = locked;
  }
  view_ = view;
  return failure && soundOn_;
}

std::string StationWindowModel::StopCaption() const {
  return view_.run == RunState::kStopping ? "Break &off" : "S&top";
}

// focus_ is one number along the Tab order: 0 Start, 1 Stop, 2 sound, 3 + i for tile i.
// FocusedTile, SetFocus and FocusCount use the same numbering and must change with it.
StationWindowModel::Focus StationWindowModel::FocusKind() const {
  switch (focus_) {
    case 0:
      return Focus::kStart;
    case 1:
      return Focus::kStop;
    case 2:
      return Focus::kSound;
    default:
      return Focus::kTile;
  }
}

int StationWindowModel::FocusedTile() const { return focus_ >= 3 ? focus_ - 3 : -1; }

void StationWindowModel::SetFocus(Focus kind, int tile) {
  switch (kind) {
    case Focus::kStart:
      focus_ = 0;
      break;
    case Focus::kStop:
      focus_ = 1;
      break;
    case Focus::kSound:
      focus_ = 2;
      break;
    case Focus::kTile:
      // A tile out of range, the default -1 included, leaves the focus where it was.
      if (tile >= 0 && tile < ports_) focus_ = 3 + tile;
      break;
  }
}

std::optional<WindowAction> StationWindowModel::Press(WindowAction action) {
  if (action == WindowAction::kStart) SetFocus(Focus::kStart);
  if (action == WindowAction::kStop) SetFocus(Focus::kStop);
  return Act(action);
}

std::optional<WindowAction> StationWindowModel::Act(WindowAction action) {
  switch (action) {
    case WindowAction::kStart:
      if (!StartEnabled()) return std::nullopt;
      return action;
    case WindowAction::kStop:
      if (!StopEnabled()) return std::nullopt;
      return action;
    case WindowAction::kRearm: {
      const int tile = FocusedTile();
      // Update takes a view with any number of tiles, so the index is checked against the tiles
      // held and not against ports_.
      if (tile < 0 || static_cast<std::size_t>(tile) >= view_.tiles.size() ||
          !view_.tiles[static_cast<std::size_t>(tile)].canRearm)
        return std::nullopt;
      return action;
    }
    case WindowAction::kToggleSound:
      soundOn_ = !soundOn_;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<WindowAction> StationWindowModel::Key(WindowKey key) {
  switch (key) {
    case WindowKey::kTab:
      focus_ = (focus_ + 1) % FocusCount();
      return std::nullopt;
    case WindowKey::kBackTab:
      // FocusCount() is added first so the remainder is never negative: with 4 ports the count is
      // 7, and from 0 this gives (0 + 7 - 1) % 7 = 6, the last tile.
      focus_ = (focus_ + FocusCount() - 1) % FocusCount();
      return std::nullopt;
    case WindowKey::kF5:
      return Act(WindowAction::kStart);
    case WindowKey::kEscape:
      return Act(WindowAction::kStop);
    case WindowKey::kR:
      return Act(WindowAction::kRearm);
    case WindowKey::kEnter:
    case WindowKey::kSpace:
      switch (FocusKind()) {
        case Focus::kStart:
          return Act(WindowAction::kStart);
        case Focus::kStop:
          return Act(WindowAction::kStop);
        case Focus::kSound:
          return Act(WindowAction::kToggleSound);
        case Focus::kTile:
          return Act(WindowAction::kRearm);
      }
  }
  return std::nullopt;
}

std::vector<std::string> PortsOfField(const std::string& field, std::string& error) {
  // The first entry does not come from the field, so a size of 1 after the loop means the field
  // held nothing but separators.
  std::vector<std::string> words{"image"};
  std::string word;
  // The added blank ends the last word, which would otherwise never be pushed. Separators in a row
  // make empty words, which are skipped.
  for (const char c : field + " ") {
    if (c == ',' || c == ' ' || c == ';' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (words.size() == 1) {
    error = "no port named";
    return {};
  }
  const std::optional<Arguments> args = ParseArguments(words, {}, error);
  if (!args) return {};
  return args->ports;
}

std::string FieldOfPorts(const std::vector<std::string>& ports) { return PortRanges(ports); }

std::string SaveChoice(const StationChoice& choice) {
  return "image=" + choice.image + "\nports=" + FieldOfPorts(choice.ports) + "\n";
}

StationChoice LoadChoice(const std::string& text) {
  StationChoice choice;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline; `at` then becomes size + 1, which also ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("image=", 0) == 0) choice.image = line.substr(6);
    if (line.rfind("ports=", 0) == 0) {
      // The reason for a bad port list is dropped: the ports come back empty and the image is
      // kept.
      std::string error;
      choice.ports = PortsOfField(line.substr(6), error);
    }
  }
  return choice;
}

}  // namespace station
