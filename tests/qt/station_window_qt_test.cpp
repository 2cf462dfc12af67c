// The station's Qt window in-process, on Qt's offscreen platform: the tiles as painted,
// the keys and clicks through the model's rules to the station, the sound, the close
// that stops, and the question of what to program.
#include "toolkit/qt/station_window_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "station/station_view.h"

namespace {

using station::PortView;
using station::RunState;
using station::WindowAction;

// A station the test sets up: its ports' views and run state, and what it was asked.
class FakeHost : public station::StationWindowHost {
 public:
  // With `watch` set, the view handed to the window is that of a station that keeps taking
  // modules; the re-arm and sound tests turn it on.
  explicit FakeHost(std::vector<PortView> ports, bool watch = false)
      : ports_(std::move(ports)), watch_(watch) {}
  // The view is built anew on each call from `ports_` and `run`. A test therefore changes those
  // public fields directly and sees the effect at the window's next Refresh().
  station::StationView Poll() override {
    station::ImageSummary image{"img.obj", "Quorvatrine C", "Widget firmware 1.0", 29622, 120};
    return station::BuildView(image, ports_, {watch_, run, 60000, "line.jsonl"});
  }
  void Perform(WindowAction action, int tile) override {
    // Recorded before the state changes and whatever the action, so `asked` holds each request in
    // order, including those that leave `run` alone.
    asked.emplace_back(action, tile);
    if (action == WindowAction::kStart) run = RunState::kRunning;
    // The first stop turns kRunning into kStopping; a stop in any other state gives kBrokenOff.
    // Ready is not treated apart, so a stray stop before the start would show up in both `asked`
    // and `run`.
    if (action == WindowAction::kStop)
      run = run == RunState::kRunning ? RunState::kStopping : RunState::kBrokenOff;
  }
  // Only the exact name "img.obj" is usable. The returned text is either the description or the
  // error, and `usable` tells which.
  std::string DescribeImage(const std::string& file, bool& usable) override {
    usable = file == "img.obj";
    return usable ? "img.obj: Quorvatrine C, firmware Widget firmware 1.0, checksum 29622"
                  : "011-File not found.";
  }
  // Four ports only, so a name such as COM9 in the dialog test is one the system does not list.
  std::vector<std::string> SystemPorts() override { return {"COM1", "COM2", "COM3", "COM4"}; }

  std::vector<PortView> ports_;
  bool watch_;
  RunState run = RunState::kReady;
  std::vector<std::pair<WindowAction, int>> asked;
};

// A port whose single module went through: all 120 packets done and one counted as stored.
PortView Stored(const std::string& port) {
  PortView v;
  v.port = port;
  v.phase = station::Phase::kFinished;
  v.found = "Quorvatrine C v1.1";
  v.began = true;
  v.packetsDone = v.packetsTotal = 120;
  v.elapsedMs = 2800;
  v.haveResult = true;
  v.resultKind = EVT;
  v.result = "044-Download successful!";
  v.stored = 1;
  return v;
}

// Starts from the stored port and overrides what differs, so the total stays at 120 and the
// failure falls at packet 20. The counts move from stored to failed to keep the header's totals
// right.
PortView Silent(const std::string& port) {
  PortView v = Stored(port);
  v.packetsDone = 20;
  v.resultKind = ERR;
  v.result = "025-Hardware communication failure.  Check serial cable and power supply.";
  v.stored = 0;
  v.failed = 1;
  return v;
}

// Names count from 1 while indexes count from 0: element 2 is COM3.
std::vector<PortView> Fixture(int ports) {
  std::vector<PortView> v;
  for (int p = 1; p <= ports; ++p) v.push_back(Stored("COM" + std::to_string(p)));
  return v;
}

bool Said(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class QtStationWindow : public testing::Test {
 protected:
  void Open(FakeHost& host, station::StationWindowModel& model) {
    window_ = std::make_unique<qtgui::StationWindow>(model, host);
    window_->resize(1000, 700);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Refreshing before the grab lets the painted tiles show the state the test gave the host
    // before Open().
    window_->Refresh();
    window_->Tiles()->grab();  // paints the tiles
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Keys go where a keyboard would send them, to the widget with the focus, so a test also
    // checks that the shortcuts work from there. The window itself is the target only when nothing
    // has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(target, key, mods);
  }
  std::unique_ptr<qtgui::StationWindow> window_;
};

TEST_F(QtStationWindow, AFailedTileSaysItsReasonAndTheHeaderTheImageAndTotals) {
  std::vector<PortView> ports = Fixture(8);
  ports[2] = Silent("COM3");
  FakeHost host(ports);
  host.run = RunState::kEnded;
  station::StationWindowModel model(8);
  Open(host, model);
  const auto& drawn = window_->Tiles()->Drawn();
  ASSERT_EQ(drawn.size(), 8u);
  EXPECT_TRUE(Said(drawn[2], "COM3  C v1.1"));
  // 20 of 120 packets is 16.67 %, shown rounded down as 16.
  EXPECT_TRUE(Said(drawn[2], "failed: went silent at 16 %")) << testing::PrintToString(drawn[2]);
  // The result whole: the tile has room to wrap it.
  EXPECT_TRUE(Said(drawn[2], "025-Hardware communication failure.  Check serial cable and power"))
      << testing::PrintToString(drawn[2]);
  EXPECT_TRUE(Said(drawn[0], "044-Download successful!"));
  const std::string header = window_->Header()->text().toStdString();
  EXPECT_NE(header.find("checksum 29622"), std::string::npos);
  EXPECT_NE(header.find("8 ports: 7 stored, 1 failed"), std::string::npos);
  EXPECT_EQ(window_->LogLabel()->text().toStdString(), "Log: line.jsonl");
  // No box opened over the tiles.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtStationWindow, StartAndStopByKeysTheSecondStopBreaksOff) {
  FakeHost host(Fixture(4));
  station::StationWindowModel model(4);
  Open(host, model);
  EXPECT_TRUE(window_->StartButton()->isEnabled());
  EXPECT_FALSE(window_->StopButton()->isEnabled());
  Key(Qt::Key_Escape);  // nothing runs: nothing to stop
  EXPECT_TRUE(host.asked.empty());
  // The key reaches Perform(), which sets kRunning. The buttons are checked without a Refresh()
  // from the test, so the window has to update itself after the action.
  Key(Qt::Key_F5);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].first, WindowAction::kStart);
  EXPECT_FALSE(window_->StartButton()->isEnabled());
  EXPECT_TRUE(window_->StopButton()->isEnabled());
  Key(Qt::Key_Escape);
  EXPECT_EQ(window_->StopButton()->text().toStdString(), "Break &off");
  // The host is in kStopping by now, so this second stop takes it to kBrokenOff, after which Stop
  // is disabled.
  Key(Qt::Key_Escape);
  ASSERT_EQ(host.asked.size(), 3u);
  EXPECT_EQ(host.asked[1].first, WindowAction::kStop);
  EXPECT_EQ(host.asked[2].first, WindowAction::kStop);
  EXPECT_FALSE(window_->StopButton()->isEnabled());
}

TEST_F(QtStationWindow, TabGoesThroughButtonsSoundBoxAndTilesEnterPresses) {
  FakeHost host(Fixture(4));
  station::StationWindowModel model(4);
  Open(host, model);
  EXPECT_EQ(QApplication::focusWidget(), window_->StartButton());
  Key(Qt::Key_Tab);  // Stop, disabled: the model passes over it with the focus
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window_->SoundBox());
  Key(Qt::Key_Space);
  EXPECT_FALSE(window_->SoundBox()->isChecked());
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window_->Tiles());
  EXPECT_EQ(model.FocusedTile(), 0);
  // The tiles share one widget, so these tabs move the model's focused tile from 0 to 3 while Qt's
  // focus stays put.
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Tab);
  EXPECT_EQ(model.FocusedTile(), 3);
  Key(Qt::Key_Tab);  // round to Start
  EXPECT_EQ(QApplication::focusWidget(), window_->StartButton());
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(model.FocusedTile(), 3);
  // Goes forward from the last tile to Start again, so that Return has a button to press.
  Key(Qt::Key_Tab);
  Key(Qt::Key_Return);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].first, WindowAction::kStart);
}

TEST_F(QtStationWindow, RRearmsTheFocusedTileLockedOut) {
  std::vector<PortView> ports = Fixture(4);
  ports[1].phase = station::Phase::kLockedOut;
  ports[1].lockoutReasons = {"ERR:024-EEPROM verify failure.", "ERR:024-EEPROM verify failure."};
  FakeHost host(ports, true);
  host.run = RunState::kRunning;
  station::StationWindowModel model(4);
  Open(host, model);
  // A point 10 pixels inside the first tile's corner, taken from the layout so that it holds at
  // any tile size. The click puts the focus on tile 0.
  QTest::mouseClick(
      window_->Tiles(), Qt::LeftButton, Qt::NoModifier,
      QPoint(window_->Layout().tiles[0].left + 10, window_->Layout().tiles[0].top + 10));
  Key(Qt::Key_R);  // tile 0 takes modules: nothing to re-arm
  EXPECT_TRUE(host.asked.empty());
  Key(Qt::Key_Tab);
  Key(Qt::Key_R);
  ASSERT_EQ(host.asked.size(), 1u);
  // The tile is passed as an index from 0, so 1 stands for COM2, the locked-out port.
  EXPECT_EQ(host.asked[0], std::make_pair(WindowAction::kRearm, 1));
}

TEST_F(QtStationWindow, AFailureSoundsUnlessTheBoxSilencesIt) {
  FakeHost host(Fixture(4), true);
  host.run = RunState::kRunning;
  station::StationWindowModel model(4);
  Open(host, model);
  EXPECT_EQ(window_->Beeps(), 0);
  host.ports_[0] = Silent("COM1");
  window_->Refresh();
  EXPECT_EQ(window_->Beeps(), 1);
  window_->Refresh();  // the same failure: no second sound
  EXPECT_EQ(window_->Beeps(), 1);
  QTest::mouseClick(window_->SoundBox(), Qt::LeftButton);
  EXPECT_FALSE(window_->SoundBox()->isChecked());
  // A fresh failure on another port: the count staying at 1 is then due to the box and not to the
  // failure being an old one.
  host.ports_[1] = Silent("COM2");
  window_->Refresh();
  EXPECT_EQ(window_->Beeps(), 1);
}

TEST_F(QtStationWindow, ClosingWhileRunningStopsAndClosesOnceEnded) {
  FakeHost host(Fixture(4));
  station::StationWindowModel model(4);
  Open(host, model);
  Key(Qt::Key_F5);
  // The close is turned into a stop request and the window stays up. It goes only when a Refresh()
  // finds the run ended, which the test brings about by setting `run` by hand.
  window_->close();
  EXPECT_TRUE(window_->isVisible());
  ASSERT_EQ(host.asked.size(), 2u);
  EXPECT_EQ(host.asked[1].first, WindowAction::kStop);
  host.run = RunState::kEnded;
  window_->Refresh();
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(QtStationWindow, SixtyFourPortsAtTenTwentyFourBySevenSixtyEight) {
  FakeHost host(Fixture(64));
  station::StationWindowModel model(64);
  Open(host, model);
  window_->resize(1024, 740);
  window_->Refresh();
  // Drawn() tells what was last painted, so the new size needs a new paint before it is read.
  window_->Tiles()->grab();
  EXPECT_TRUE(window_->Layout().compact);
  EXPECT_EQ(window_->Tiles()->Drawn().size(), 64u);
  EXPECT_TRUE(Said(window_->Tiles()->Drawn()[63], "COM64"));
}

TEST(QtStationChoice, ImageAndPortsFromTheLastChoiceTicksAndRange) {
  FakeHost host({});
  qtgui::ChoiceDialog dialog({"img.obj", {"COM1", "COM2"}}, host);
  EXPECT_NE(dialog.ImageLine()->text().toStdString().find("checksum 29622"), std::string::npos);
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(dialog.PortList()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.PortList()->item(2)->checkState(), Qt::Unchecked);
  // With COM1 and COM2 already ticked, the third tick makes an unbroken run, which the field
  // writes as a range.
  dialog.PortList()->item(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(dialog.PortsField()->text().toStdString(), "COM1-COM3");
  // The other direction: typing sets the ticks. COM9 has no row to tick, yet it stays in the
  // choice.
  dialog.PortsField()->setText("COM2, COM9");
  EXPECT_EQ(dialog.PortList()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(dialog.PortList()->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.Choice().ports, (std::vector<std::string>{"COM2", "COM9"}));
  dialog.ImageField()->setText("gone.obj");
  EXPECT_EQ(dialog.ImageLine()->text().toStdString(), "011-File not found.");
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  // The image is made usable again first, so that only the port name can keep OK disabled.
  dialog.ImageField()->setText("img.obj");
  dialog.PortsField()->setText("COM1000");
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the test framework's own flags out of argv before Qt reads the rest.
  testing::InitGoogleTest(&argc, argv);
  // Must come before the QApplication, which picks its platform as it is constructed. It replaces
  // any value already in the environment, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets cannot be created without it, so it is built before the tests run and outlives them
  // all.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
