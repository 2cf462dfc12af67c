// The station window's portable model: the tiles laid out for 4 to 64 ports at the
// window's size and scale, what a tile says, the Start and Stop rule, the keyboard, the
// sound on every failure, and the choice of image and ports it remembers.
#include "station/station_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using station::RunState;
using station::WindowAction;
using station::WindowKey;

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// Every count of ports from 4 to 64 at 1024 x 768 and larger, at scales 1, 1.5 and 2:
// the tiles lie within the area's width, never overlap, keep their least size, and at
// scale 1 all of them are in view at 1024 x 768.
TEST(StationWindow, TilesFitFourToSixtyFourPorts) {
  struct Size {
    int width, height;
    double scale;
  };
  for (const Size size : {Size{1024, 768, 1}, Size{1024, 768, 1.5}, Size{1024, 768, 2},
                          Size{1920, 1080, 1}, Size{1536, 1152, 1.5}, Size{640, 480, 1}}) {
    for (int ports = 4; ports <= 64; ++ports) {
      SCOPED_TRACE(std::to_string(ports) + " ports at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height) + " scale " + std::to_string(size.scale));
      const station::WindowLayout l = station::LayOut(ports, size.width, size.height, size.scale);
      ASSERT_EQ(l.tiles.size(), static_cast<std::size_t>(ports));
      EXPECT_EQ(l.rows, (ports + l.columns - 1) / l.columns);
      for (std::size_t i = 0; i < l.tiles.size(); ++i) {
        const Rect& t = l.tiles[i];
        EXPECT_GE(t.left, 0);
        EXPECT_LE(t.left + t.width, l.tileArea.width);
        EXPECT_GE(t.width, static_cast<int>((l.compact ? 124 : 200) * size.scale) - 1);
        EXPECT_GE(t.height, static_cast<int>((l.compact ? 58 : 88) * size.scale) - 1);
        for (std::size_t j = i + 1; j < l.tiles.size(); ++j)
          EXPECT_FALSE(Overlap(t, l.tiles[j])) << i << " " << j;
      }
      // The controls lie above the tiles, side by side.
      EXPECT_LE(l.startButton.top + l.startButton.height, l.tileArea.top);
      EXPECT_LE(l.startButton.left + l.startButton.width, l.stopButton.left);
      EXPECT_LE(l.stopButton.left + l.stopButton.width, l.muteBox.left);
      if (size.scale == 1 && size.width >= 1024 && size.height >= 768) {
        EXPECT_LE(l.contentHeight, l.tileArea.height);
      }
    }
  }
  // Columns by the width: 8 ports in two rows of four at 1024, 16 in four rows of four,
  // no column left half empty (5 ports: three and two, not four and one).
  EXPECT_EQ(station::LayOut(8, 1024, 768, 1).columns, 4);
  EXPECT_FALSE(station::LayOut(8, 1024, 768, 1).compact);
  EXPECT_EQ(station::LayOut(16, 1024, 768, 1).columns, 4);
  EXPECT_EQ(station::LayOut(5, 1024, 768, 1).columns, 3);
  EXPECT_EQ(station::LayOut(8, 1920, 1080, 1).columns, 8);
  EXPECT_TRUE(station::LayOut(64, 1024, 768, 1).compact);
  // Narrower, fewer columns; a larger scale, fewer still.
  EXPECT_LT(station::LayOut(8, 640, 480, 1).columns, 4);
  EXPECT_LT(station::LayOut(16, 1024, 768, 2).columns, station::LayOut(16, 1024, 768, 1).columns);
}

station::StationView ViewOf(RunState run, int failed, bool locked = false) {
  station::StationView v;
  v.run = run;
  station::Tile t;
  t.port = "COM1";
  t.counts.failed = failed;
  if (locked) {
    t.state = station::TileState::kLockedOut;
    t.canRearm = true;
  }
  v.tiles = {t, station::Tile{}};
  v.tiles[1].port = "COM2";
  return v;
}

// Start before the run, Stop during it (its second press breaks off), a sound on every
// failure unless silenced.
TEST(StationWindow, StartStopAndTheSoundOnEveryFailure) {
  station::StationWindowModel m(2);
  EXPECT_TRUE(m.StartEnabled());
  EXPECT_FALSE(m.StopEnabled());
  EXPECT_EQ(m.Act(WindowAction::kStop), std::nullopt);
  EXPECT_EQ(m.Act(WindowAction::kStart), WindowAction::kStart);

  EXPECT_FALSE(m.Update(ViewOf(RunState::kRunning, 0)));
  EXPECT_FALSE(m.StartEnabled());
  EXPECT_EQ(m.Act(WindowAction::kStart), std::nullopt);
  EXPECT_EQ(m.StopCaption(), "S&top");
  EXPECT_TRUE(m.Update(ViewOf(RunState::kRunning, 1)));        // a failure: a sound
  EXPECT_FALSE(m.Update(ViewOf(RunState::kRunning, 1)));       // the same failure: none
  EXPECT_TRUE(m.Update(ViewOf(RunState::kRunning, 2)));        // the next module fails
  EXPECT_TRUE(m.Update(ViewOf(RunState::kRunning, 2, true)));  // locked out
  m.Act(WindowAction::kToggleSound);
  EXPECT_FALSE(m.SoundOn());
  EXPECT_FALSE(m.Update(ViewOf(RunState::kRunning, 3)));  // silenced

  // A pressed button takes the focus, as a click gives it.
  EXPECT_EQ(m.Press(WindowAction::kStop), WindowAction::kStop);
  EXPECT_EQ(m.FocusKind(), station::StationWindowModel::Focus::kStop);
  EXPECT_EQ(station::NextStop(RunState::kRunning), station::StopStep::kFinishUnderWay);
  m.Update(ViewOf(RunState::kStopping, 3));
  EXPECT_EQ(m.StopCaption(), "Break &off");
  EXPECT_EQ(m.Act(WindowAction::kStop), WindowAction::kStop);
  EXPECT_EQ(station::NextStop(RunState::kStopping), station::StopStep::kBreakOff);
  m.Update(ViewOf(RunState::kEnded, 3));
  EXPECT_FALSE(m.StopEnabled());
}

// Every action without a mouse: Tab through the buttons, the sound box and each tile;
// F5 starts, Escape stops, R (or Enter on a tile) re-arms a locked-out port.
TEST(StationWindow, EveryActionByKeys) {
  station::StationWindowModel m(2);
  using Focus = station::StationWindowModel::Focus;
  EXPECT_EQ(m.FocusKind(), Focus::kStart);
  EXPECT_EQ(m.Key(WindowKey::kEnter), WindowAction::kStart);
  m.Update(ViewOf(RunState::kRunning, 0, true));
  EXPECT_EQ(m.Key(WindowKey::kF5), std::nullopt);  // already started
  m.Key(WindowKey::kTab);
  EXPECT_EQ(m.FocusKind(), Focus::kStop);
  m.Key(WindowKey::kTab);
  EXPECT_EQ(m.FocusKind(), Focus::kSound);
  EXPECT_EQ(m.Key(WindowKey::kSpace), std::nullopt);
  EXPECT_FALSE(m.SoundOn());
  m.Key(WindowKey::kTab);
  EXPECT_EQ(m.FocusedTile(), 0);
  EXPECT_EQ(m.Key(WindowKey::kR), WindowAction::kRearm);
  EXPECT_EQ(m.Key(WindowKey::kEnter), WindowAction::kRearm);
  m.Key(WindowKey::kTab);
  EXPECT_EQ(m.FocusedTile(), 1);
  EXPECT_EQ(m.Key(WindowKey::kR), std::nullopt);  // COM2 is not locked out
  m.Key(WindowKey::kTab);
  EXPECT_EQ(m.FocusKind(), Focus::kStart);  // round again
  m.Key(WindowKey::kBackTab);
  EXPECT_EQ(m.FocusedTile(), 1);
  EXPECT_EQ(m.Key(WindowKey::kEscape), WindowAction::kStop);
}

TEST(StationWindow, TileTexts) {
  station::Tile t;
  t.port = "COM3";
  t.found = "C v1.1";
  t.state = station::TileState::kFailed;
  t.stateText = "failed";
  t.reason = "went silent at 16 %";
  t.result = "025-Hardware communication failure.  Check serial cable and power supply.";
  t.counts = {3, 1, 0};
  const station::TileText text = station::TextOf(t, true);
  EXPECT_EQ(text.title, "COM3  C v1.1");
  EXPECT_EQ(text.state, "failed: went silent at 16 %");
  EXPECT_EQ(text.result, t.result);
  EXPECT_EQ(text.counts, "good 3  bad 1");
  t.state = station::TileState::kDownloading;
  t.stateText = "downloading";
  t.reason.clear();
  t.showBar = true;
  t.percent = 26;
  EXPECT_EQ(station::TextOf(t, false).state, "downloading 26 %");
  EXPECT_EQ(station::TextOf(t, false).counts, "");
  EXPECT_NE(station::ToneColour(station::Tone::kGood), station::ToneColour(station::Tone::kBad));
}

// The ports as the window's range field names them, and the choice it remembers.
TEST(StationWindow, PortFieldAndTheRememberedChoice) {
  std::string error;
  EXPECT_EQ(station::PortsOfField("COM1-COM3, com8 COM2", error),
            (std::vector<std::string>{"COM1", "COM2", "COM3", "COM8"}));
  EXPECT_TRUE(station::PortsOfField("COM3-COM1", error).empty());
  EXPECT_EQ(error, "not a port: COM3-COM1 (ports are COM1 to COM999)");
  EXPECT_TRUE(station::PortsOfField("  ", error).empty());
  EXPECT_EQ(error, "no port named");
  EXPECT_EQ(station::FieldOfPorts({"COM1", "COM2", "COM3", "COM8"}), "COM1-COM3, COM8");

  const station::StationChoice choice{"/home/line3/prog.obj", {"COM1", "COM2", "COM3", "COM9"}};
  const std::string saved = station::SaveChoice(choice);
  EXPECT_EQ(saved, "image=/home/line3/prog.obj\nports=COM1-COM3, COM9\n");
  const station::StationChoice back = station::LoadChoice(saved);
  EXPECT_EQ(back.image, choice.image);
  EXPECT_EQ(back.ports, choice.ports);
  EXPECT_TRUE(station::LoadChoice("garbage\nports=COM0\n").ports.empty());
}

}  // namespace
