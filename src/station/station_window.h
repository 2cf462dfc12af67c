// The station's window as a portable model: where the header, the buttons and a tile per
// port go at a window's size and scale, what each tile says, the colours of the states,
// the Start and Stop buttons' rule, the keyboard (Tab through the controls and tiles,
// keys for Start, Stop and re-arm), the sound on every failure that a check box
// silences, and the choice of image and ports the window asks for and remembers. A
// toolkit (Win32, Qt) only draws these fields and forwards the operator's actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/rect.h"
#include "station/station_view.h"

namespace station {

// The layout at a client size in pixels and a scale (1, 1.5, 2: the system's text size).
struct WindowLayout {
  Rect header;  // the image line and the totals
  Rect startButton;
  Rect stopButton;
  Rect muteBox;          // "Sound on failure"
  Rect logLabel;         // the log's path
  Rect tileArea;         // where the tiles are, below the controls
  int columns = 1;       // tiles per row, chosen by the width
  bool compact = false;  // three-line tiles: the full ones would not all fit
  int rows = 0;
  std::vector<Rect> tiles;  // one per port, in the tile area's coordinates
  int contentHeight = 0;    // the tiles' whole height: more than the area scrolls
};
WindowLayout LayOut(int ports, int width, int height, double scale);

// A tile's text, line by line: "COM3  C v1.1", the state, the result, the counts.
struct TileText {
  std::string title;   // port and what was found
  std::string state;   // "downloading 26 %", "take it out", "failed: went silent at 16 %"
  std::string result;  // the result with its code, whole: the toolkit wraps or elides it
  std::string counts;  // "good 3  bad 1"; empty in once mode
};
TileText TextOf(const Tile& tile, bool watch);

// The colour of a state as 0xRRGGBB: the tile's band and the bar.
std::uint32_t ToneColour(Tone tone);

// What the operator can do.
enum class WindowAction { kStart, kStop, kRearm, kToggleSound };
enum class WindowKey { kTab, kBackTab, kEnter, kSpace, kF5, kEscape, kR };

class StationWindowModel {
 public:
  explicit StationWindowModel(int ports);

  // The station's view as it is now. Returns whether a failure sound is due: a port has
  // failed (a module failed, was interrupted, or the port locked out) since the last
  // view, and the sound is on.
  bool Update(const StationView& view);
  const StationView& View() const { return view_; }

  bool StartEnabled() const { return view_.run == RunState::kReady; }
  bool StopEnabled() const {
    return view_.run == RunState::kRunning || view_.run == RunState::kStopping;
  }
  // The Stop button's caption: the second press breaks the downloads off.
  std::string StopCaption() const;
  bool SoundOn() const { return soundOn_; }

  // The focus: the Start and Stop buttons, the sound box, then one tile per port.
  enum class Focus { kStart, kStop, kSound, kTile };
  Focus FocusKind() const;
  int FocusedTile() const;  // -1 unless a tile has the focus
  void SetFocus(Focus kind, int tile = -1);

  // An action asked for (a click, a key). Returns what the station must be told: Start,
  // Stop (see NextStop: the first lets downloads finish, the second breaks off), Rearm
  // (of FocusedTile()); nothing for a disabled control. The sound box is the model's own.
  std::optional<WindowAction> Act(WindowAction action);
  // A button pressed by a click or its shortcut: Start and Stop take the focus, as a
  // pressed button does, then the action is as Act's.
  std::optional<WindowAction> Press(WindowAction action);
  // A key: Tab and Shift+Tab move the focus (over disabled buttons too, which take no
  // action), Enter and Space press what has the focus, F5 is Start, Escape is Stop, R
  // re-arms the tile that has the focus.
  std::optional<WindowAction> Key(WindowKey key);

 private:
  int FocusCount() const { return 3 + ports_; }
  int ports_;
  StationView view_;
  std::vector<int> failedSeen_;
  std::vector<bool> lockedSeen_;
  bool soundOn_ = true;
  int focus_ = 0;
};

// The window's question for what to program: the image chosen, read for its product and
// checksum; the ports ticked in the system's list or written as a range ("COM1-COM8,
// COM12"). The last choice is remembered as a few lines of text.
struct StationChoice {
  std::string image;
  std::vector<std::string> ports;
};
// The ports a range field names, in order, each once; empty with the reason on a fault.
std::vector<std::string> PortsOfField(const std::string& field, std::string& error);
// The field that names `ports`: "COM1-COM8, COM12".
std::string FieldOfPorts(const std::vector<std::string>& ports);
std::string SaveChoice(const StationChoice& choice);
// A choice read back; what cannot be read is left empty.
StationChoice LoadChoice(const std::string& text);

}  // namespace station
