// The progress window's model: layout arithmetic, presentations, the choice's selection
// rules and the gauges' 112 lines.
#include "progress/progress_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/text_metrics.h"
#include "platform/platform.h"
#include "state/program.h"
#include "support/fake_clock.h"
#include "support/form_fixture.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

class ProgressFormTest : public testing::Test {
 protected:
  TProgressForm& Form() { return form_; }

  ScriptedGui gui_;
  ScriptedDriver driver_;
  FakeClock clock_;
  Program program_{gui_, gui_, driver_, clock_};
  TProgressForm form_{gui_, gui_, program_.PortList, program_.ObjectImage, clock_};
};

// Column widths of the interactive presentation with this font table.
constexpr int kPortWidth = 40 + 5, kDeviceWidth = 104 + 15, kVersionWidth = 38 + 8,
              kLoopbackWidth = 49 + 8, kEchoWidth = 27 + 8;
constexpr int kGridWidth =
    9 + kPortWidth + kDeviceWidth + kVersionWidth + kLoopbackWidth + kEchoWidth;

TEST(SansSerifTextWidth, SumsPerCharacterAdvances) {
  EXPECT_EQ(progress::SansSerifTextWidth(""), 0);
  EXPECT_EQ(progress::SansSerifTextWidth("COM99:"), 40);
  EXPECT_EQ(progress::SansSerifTextWidth("No Quorvatrine Found"), 104);
  // Narrow and wide letters differ, as in a proportional font.
  EXPECT_LT(progress::SansSerifTextWidth("iiii"), progress::SansSerifTextWidth("MMMM"));
  // Bytes beyond ASCII count as an average character.
  EXPECT_EQ(progress::SansSerifTextWidth("\xC3\xA9"), 12);
}

struct GridCase {
  int ports;
  bool customProduct;
  int rows, gridHeight, gridWidth;
};

TEST_F(ProgressFormTest, GridLayoutFollowsThePortCount) {
  const GridCase cases[] = {
      {0, false, 2, 42, kGridWidth},
      {4, false, 5, 99, kGridWidth},
      {5, false, 6, 118, kGridWidth},
      {6, false, 7, 137, kGridWidth},
      {7, false, 8, 137, kGridWidth + 16},
      {12, false, 13, 137, kGridWidth + 16},
      {4, true, 5, 99, kGridWidth - kVersionWidth},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE("ports " + std::to_string(c.ports) + (c.customProduct ? " custom" : ""));
    program_.PortList = Ports(c.ports);
    Form().CustomProduct = c.customProduct;
    program_.ObjectImage = Image(3, {10});
    EXPECT_EQ(Form().Open(true, ""), -1);
    TProgressForm& f = Form();
    EXPECT_EQ(f.RowCount(), c.rows);
    EXPECT_EQ(f.ColWidths[2], c.customProduct ? 0 : kVersionWidth);
    EXPECT_EQ(f.PortStatus.height, c.gridHeight);
    EXPECT_EQ(f.PortStatus.width, c.gridWidth);
    EXPECT_EQ(f.PortStatusText.top, 10);
    EXPECT_EQ(f.ScanningText.top, 10);
    EXPECT_EQ(f.PortStatus.top, 27);
    EXPECT_EQ(f.Form.width, 21 + c.gridWidth + 26);
    EXPECT_EQ(f.Slots[0].barRect.width, f.Form.width - 142);
    EXPECT_EQ(f.DownloadStatus.top, 27 + c.gridHeight + 9);
    EXPECT_EQ(f.Form.height, f.DownloadStatus.top + 46 + 37);
    EXPECT_TRUE(f.DownloadStatusVisible);
    EXPECT_FALSE(f.DownloadButtonVisible);
    EXPECT_FALSE(f.TXStatusVisible);
    for (int r = 1; r < f.RowCount(); ++r)
      EXPECT_EQ(f.Cell(0, r), c.ports == 0 ? "" : "COM" + std::to_string(r) + ":");
    f.Close();
  }
}

TEST_F(ProgressFormTest, ChoicePresentationPlacesTheButtonUnderTheGrid) {
  program_.PortList = Ports(4);
  program_.ObjectImage = Image(3, {10});
  Form().SetCell(6, 2, "+");
  int seenResult = 0;
  gui_.progressModalActions.push_back([&](TProgressForm& f) {
    EXPECT_TRUE(f.Visible);
    EXPECT_TRUE(f.EMessageVisible);
    EXPECT_TRUE(f.WarningImageVisible);
    EXPECT_EQ(f.EMessageText, "Pick one.");
    EXPECT_EQ(f.PortStatusText.top, 76);
    EXPECT_EQ(f.PortStatus.top, 93);
    EXPECT_FALSE(f.DownloadStatusVisible);
    EXPECT_TRUE(f.DownloadButtonVisible);
    EXPECT_FALSE(f.DownloadButtonEnabled);
    EXPECT_EQ(f.DownloadButton.top, 93 + 99 + 15);
    EXPECT_EQ(f.DownloadButton.left, f.Form.width / 2 - 37);
    EXPECT_EQ(f.Form.height, f.DownloadButton.top + 25 + 37);
    EXPECT_EQ(f.Cell(0, 0), "Port:");
    EXPECT_EQ(f.Cell(4, 0), "Echo:");
    return seenResult = kModalRetry;
  });
  EXPECT_EQ(Form().Open(false, "Pick one."), kModalRetry);
  EXPECT_EQ(seenResult, kModalRetry);
  EXPECT_FALSE(Form().Visible);
  // The window goes after the choice has ended, not with it.
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"beep:0", "progress-modal", "progress-close"}));
  // The rows of the scan stay through the choice.
  EXPECT_EQ(Form().Cell(6, 2), "+");
}

TEST_F(ProgressFormTest, OpenWithoutPromptsShowsNothing) {
  Form().NoPrompts = true;
  program_.PortList = Ports(10);
  Form().RefreshDisplay();
  Form().SetCell(1, 3, "Quorvatrine C");
  Form().SetCell(6, 3, "+");
  Form().SetCell(6, 5, "+");

  EXPECT_EQ(Form().Open(false, "Pick one."), kModalCancel);
  EXPECT_EQ(Form().TopRow(), 3);  // the first row that may be chosen
  EXPECT_FALSE(Form().Visible);
  EXPECT_EQ(Form().Cell(1, 3), "Quorvatrine C");

  EXPECT_EQ(Form().Open(true, ""), -1);
  EXPECT_FALSE(Form().Visible);
  EXPECT_FALSE(Form().EMessageVisible);
  EXPECT_EQ(Form().Cell(1, 3), "");
  EXPECT_EQ(Form().Cell(6, 3), "");
  EXPECT_EQ(Form().Cell(0, 3), "COM3:");
  EXPECT_EQ(Form().RowCount(), 11);
  EXPECT_TRUE(gui_.events.empty());
}

TEST_F(ProgressFormTest, ProgressPresentationShowsWithoutBlocking) {
  program_.ObjectImage = Image(2, {5});
  Form().SetCell(2, 1, "v1.0");
  EXPECT_EQ(Form().Open(true, ""), -1);
  EXPECT_TRUE(Form().Visible);
  EXPECT_EQ(Form().Cell(2, 1), "");
  EXPECT_EQ(Form().Cell(2, 0), "Version:");
  const std::uint32_t t0 = clock_.Now();
  Form().Close();
  // The last state stays up 100 ms before the window goes.
  EXPECT_EQ(clock_.Now() - t0, 100u);
  EXPECT_FALSE(Form().Visible);
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"progress-show", "progress-close"}));
}

struct PanelCase {
  std::uint8_t model;
  std::vector<int> packets;
  std::vector<std::string> labels;
  int height;
};

TEST_F(ProgressFormTest, SlotLabelsAndGaugesFollowTheImage) {
  const PanelCase cases[] = {
      {2, {7}, {"Firmware Slot"}, 46},
      {1, {7}, {"Firmware Slot"}, 46},
      {0, {}, {}, 23},
      {3,
       {1, 2, 3, 4, 5, 6, 7, 128},
       {"Firmware Slot 0", "Firmware Slot 1", "Firmware Slot 2", "Firmware Slot 3",
        "Firmware Slot 4", "Firmware Slot 5", "Firmware Slot 6", "Firmware Slot 7"},
       211},  // 8 x 23 + 23 would cut the last label (24 + 24 x 7 + 19)
      {3,
       {1, 2, 3, 4, 5},
       {"Firmware Slot 0", "Firmware Slot 1", "Firmware Slot 2", "Firmware Slot 3",
        "Firmware Slot 4"},
       139},
      {6, {0, 9}, {"Firmware Slot 0", "Firmware Slot 1"}, 69},
  };
  for (const PanelCase& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model));
    program_.ObjectImage = Image(c.model, c.packets);
    Form().Slots[0].progress = 3;
    Form().AssignProgressBars();
    EXPECT_EQ(Form().DownloadStatus.height, c.height);
    for (int n = 0; n < TProgressForm::kSlots; ++n) {
      const auto& g = Form().Slots[static_cast<std::size_t>(n)];
      const bool shown = n < static_cast<int>(c.labels.size());
      EXPECT_EQ(g.visible, shown) << n;
      if (!shown) continue;
      EXPECT_EQ(g.label, c.labels[static_cast<std::size_t>(n)]);
      EXPECT_EQ(g.progress, 0);
      EXPECT_EQ(g.maximum, c.packets[static_cast<std::size_t>(n)]);
    }
  }
}

// Gauges widened for a grid measured in a wider font widen their panel with them.
TEST_F(ProgressFormTest, ThePanelHoldsItsGauges) {
  program_.ObjectImage = Image(3, {10, 10});
  gui_.textWidth = [](const std::string& text) { return static_cast<int>(text.size()) * 9; };
  program_.PortList = Ports(4);
  Form().NoPrompts = true;
  Form().Open(true, "");
  const TProgressForm& f = Form();
  ASSERT_GT(f.Slots[0].barRect.left + f.Slots[0].barRect.width, 336);
  for (const auto& g : f.Slots) {
    if (!g.visible) continue;
    EXPECT_LE(g.barRect.left + g.barRect.width, f.DownloadStatus.width);
    EXPECT_LE(g.barRect.top + g.barRect.height, f.DownloadStatus.height);
  }
  EXPECT_LE(f.DownloadStatus.left + f.DownloadStatus.width, f.Form.width);
}

TEST_F(ProgressFormTest, MalformedSlotCountStaysWithinTheEightGauges) {
  program_.ObjectImage = Image(3, {});
  program_.ObjectImage.bytes[image::kSlotCountOffset] = 200;
  Form().AssignProgressBars();
  EXPECT_EQ(Form().DownloadStatus.height, 211);
}

// During the choice only "+" rows can be chosen; the button follows the selection.
TEST_F(ProgressFormTest, ChoiceSelectsOnlyMarkedRows) {
  Form().NoPrompts = true;
  program_.PortList = Ports(8);
  Form().RefreshDisplay();
  Form().SetCell(6, 2, "+");
  Form().SetCell(6, 7, "+");
  Form().Open(false, "Pick one.");
  TProgressForm& f = Form();
  ASSERT_EQ(f.TopRow(), 2);

  EXPECT_TRUE(f.RowGreyed(1));
  EXPECT_FALSE(f.RowGreyed(2));
  EXPECT_FALSE(f.RowGreyed(0));
  EXPECT_TRUE(f.RowSelectable(7));
  EXPECT_FALSE(f.RowSelectable(3));

  // A grey row refuses the selection; the button is judged on the selection before.
  EXPECT_FALSE(f.PortStatusSelectCell(1, 3));
  EXPECT_TRUE(f.PortStatusSelectCell(1, 2));
  EXPECT_FALSE(f.DownloadButtonEnabled);

  // Clicks: outside column 0, in the header, on a grey row: nothing is selected.
  f.PortStatusMouseDown(f.ColWidths[0] + 1, 19);
  f.PortStatusMouseDown(5, 18);
  f.PortStatusMouseDown(5, 19 * 2);  // row 3: grey
  EXPECT_EQ(f.Selection().left, -1);
  EXPECT_FALSE(f.DownloadButtonEnabled);

  // Column 0 of row 7 (top row 2: the sixth row in view) selects columns 1-4.
  f.PortStatusMouseDown(f.ColWidths[0], 19 * 6 + 3);
  EXPECT_EQ(f.Selection().left, 1);
  EXPECT_EQ(f.Selection().right, 4);
  EXPECT_EQ(f.Selection().top, 7);
  EXPECT_EQ(f.Selection().bottom, 7);
  EXPECT_TRUE(f.DownloadButtonEnabled);
  EXPECT_TRUE(f.PortStatusSelectCell(2, 2));
  EXPECT_TRUE(f.DownloadButtonEnabled);

  // Outside the choice nothing can be chosen and no row is grey.
  f.Open(false, "");
  EXPECT_FALSE(f.PortStatusSelectCell(1, 2));
  EXPECT_FALSE(f.RowGreyed(1));
  f.PortStatusMouseDown(5, 19);
  EXPECT_EQ(f.Selection().left, -1);
}

// Arrow keys during the choice pass over grey rows and stop at the last "+" row.
TEST_F(ProgressFormTest, ArrowKeysMoveAmongMarkedRows) {
  struct Step {
    int step;
    bool moved;
    int row;  // selected row afterwards (-1: none)
    int topRow;
  };
  Form().NoPrompts = true;
  program_.PortList = Ports(10);
  Form().RefreshDisplay();
  for (int r : {2, 3, 9}) Form().SetCell(6, r, "+");
  Form().Open(false, "Pick one.");
  TProgressForm& f = Form();
  ASSERT_EQ(f.TopRow(), 2);
  const Step steps[] = {
      {-1, true, 2, 2},                   // from nothing: the top row in view, a "+" row
      {1, true, 3, 2},  {1, true, 9, 4},  // rows 4-8 are grey; row 9 scrolls into view
      {1, false, 9, 4},                   // no "+" row below
      {-1, true, 3, 3},                   // back up, scrolled so that row 3 shows
      {0, false, 3, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(s.step) + " to row " + std::to_string(s.row));
    EXPECT_EQ(f.MoveSelection(s.step), s.moved);
    EXPECT_EQ(f.Selection().top, s.row);
    EXPECT_EQ(f.Selection().bottom, s.row);
    if (s.row != -1) {
      EXPECT_EQ(f.Selection().left, 1);
      EXPECT_EQ(f.Selection().right, 4);
    }
    EXPECT_EQ(f.TopRow(), s.topRow);
    // A key that selected a row leaves it confirmable at once, as a click does.
    EXPECT_TRUE(f.DownloadButtonEnabled);
  }
  EXPECT_TRUE(f.DownloadButtonEnabled);

  // Outside the choice the keys select nothing.
  f.Open(false, "");
  EXPECT_FALSE(f.MoveSelection(1));
  EXPECT_EQ(f.Selection().top, -1);
}

// A gauge repaints only itself when its shown percentage changes, the indicator only
// itself; everything else repaints the window.
TEST_F(ProgressFormTest, RepaintsNameThePartThatChanged) {
  program_.ObjectImage = Image(3, {3, 200});
  Form().NoPrompts = true;
  program_.PortList = Ports(4);
  Form().Open(true, "");
  gui_.repaints.clear();
  Form().StepIt(0);  // 33 %
  Form().StepIt(1);  // 0 %: unchanged, no repaint
  Form().StepIt(1);  // 1 %
  Form().ToggleTXStatus();
  Form().Repaint();
  EXPECT_EQ(gui_.repaints, (std::vector<std::string>{"gauge:0", "gauge:1", "tx", "window"}));
  EXPECT_EQ(Form().PendingRepaint, TProgressForm::RepaintPart::Window);
}

// Deferred, the gauges' and the indicator's repaints wait for PaintDeferred (the
// transfer's echo wait); the window's own repaint never waits; the end paints the rest.
TEST_F(ProgressFormTest, DeferredRepaintsWaitForTheEchoWait) {
  program_.ObjectImage = Image(3, {3, 3});
  Form().NoPrompts = true;
  program_.PortList = Ports(4);
  Form().Open(true, "");
  gui_.repaints.clear();
  Form().DeferRepaints(true);
  Form().StepIt(0);
  Form().ToggleTXStatus();
  Form().StepIt(1);
  EXPECT_TRUE(gui_.repaints.empty());
  Form().PaintDeferred();
  EXPECT_EQ(gui_.repaints, (std::vector<std::string>{"gauge:0", "gauge:1", "tx"}));
  Form().PaintDeferred();
  EXPECT_EQ(gui_.repaints.size(), 3u) << "nothing waits twice";
  Form().StepIt(0);
  Form().Repaint();
  EXPECT_EQ(gui_.repaints.back(), "window");
  Form().DeferRepaints(false);
  EXPECT_EQ(gui_.repaints.back(), "gauge:0");
  Form().StepIt(0);
  EXPECT_EQ(gui_.repaints.back(), "gauge:0");
  EXPECT_EQ(gui_.repaints.size(), 6u);
}

TEST_F(ProgressFormTest, TopRowStaysWithinTheScrollRange) {
  program_.PortList = Ports(9);
  Form().NoPrompts = true;
  Form().Open(true, "");
  Form().SetCell(6, 9, "+");
  Form().Open(false, "Pick one.");
  EXPECT_EQ(Form().TopRow(), 4);  // rows 4 to 9 fill the grid
  Form().SetTopRow(0);
  EXPECT_EQ(Form().TopRow(), 1);
}

TEST_F(ProgressFormTest, TransmitIndicatorBlinksGreenAndLime) {
  TProgressForm& f = Form();
  EXPECT_EQ(f.TXStatusColor, TProgressForm::kGreen);
  f.ToggleTXStatus();
  EXPECT_EQ(f.TXStatusColor, 0x00FF00u);
  f.ToggleTXStatus();
  EXPECT_EQ(f.TXStatusColor, 0x008000u);
  f.TXStatusColor = 0x0000FF;
  f.ToggleTXStatus();
  EXPECT_EQ(f.TXStatusColor, TProgressForm::kGreen);
}

TEST_F(ProgressFormTest, CellsBeyondTheRowCountAreKept) {
  TProgressForm& f = Form();
  EXPECT_EQ(f.Cell(1, 40), "");
  f.SetCell(1, 40, "x");
  EXPECT_EQ(f.Cell(1, 40), "x");
  EXPECT_EQ(f.Cell(7, 1), "");
  EXPECT_EQ(f.Cell(-1, 1), "");
}

// The grid's rules every toolkit forwards to: a press at a point of the grid, a key, the
// scroll requests. Ten ports, rows 2, 3 and 9 of the image's model, the choice open.
TEST_F(ProgressFormTest, PressesKeysAndScrollsFollowTheGridsRules) {
  Form().NoPrompts = true;
  program_.PortList = Ports(10);
  Form().RefreshDisplay();
  for (int r : {2, 3, 9}) Form().SetCell(6, r, "+");
  Form().Open(false, "Pick one.");
  TProgressForm& f = Form();
  ASSERT_EQ(f.TopRow(), 2);
  const int port = f.ColWidths[0], device = port + 1 + f.ColWidths[1];
  struct Action {
    std::string what;
    std::function<void()> act;
    int selected, topRow;
  };
  const std::vector<Action> actions = {
      {"press in the header", [&] { f.PressAt(port + 20, 5); }, -1, 2},
      {"press on a grey row", [&] { f.PressAt(port + 20, 19 * 3 + 5); }, -1, 2},
      {"press on the grid line right of a cell", [&] { f.PressAt(device, 19 * 2 + 5); }, 3, 2},
      {"press in the Port column", [&] { f.PressAt(5, 19 + 5); }, 2, 2},
      {"press beyond the last column", [&] { f.PressAt(2000, 19 * 2 + 5); }, 2, 2},
      {"End", [&] { f.KeyDown(TProgressForm::GridKey::End); }, 9, 4},
      {"Home", [&] { f.KeyDown(TProgressForm::GridKey::Home); }, 2, 2},
      {"PageDown", [&] { f.KeyDown(TProgressForm::GridKey::PageDown); }, 9, 4},
      {"PageUp", [&] { f.KeyDown(TProgressForm::GridKey::PageUp); }, 3, 3},
      {"scroll to the bottom", [&] { f.Scroll(TProgressForm::GridScroll::Bottom); }, 3, 5},
      {"a line further", [&] { f.Scroll(TProgressForm::GridScroll::LineDown); }, 3, 5},
      {"a page up", [&] { f.Scroll(TProgressForm::GridScroll::PageUp); }, 3, 1},
      {"a press in the fourth row in view", [&] { f.PressAt(port + 20, 19 * 3 + 5); }, 3, 1},
  };
  for (const Action& a : actions) {
    SCOPED_TRACE(a.what);
    a.act();
    EXPECT_EQ(f.Selection().top, a.selected);
    EXPECT_EQ(f.TopRow(), a.topRow);
    EXPECT_EQ(f.DownloadButtonEnabled, a.selected != -1);
    for (int r = 1; r < f.RowCount(); ++r) EXPECT_EQ(f.CellSelected(2, r), r == a.selected) << r;
  }
  EXPECT_TRUE(f.ScrollBarShown());
  EXPECT_EQ(f.ScrollMaximum(), 5);
  EXPECT_EQ(f.LastRowInView(), 6);
  EXPECT_EQ(f.CellAt(5, 19 * 6 + 5).row, 6);
  EXPECT_EQ(f.CellAt(5, 19 * 7 + 5).row, -1) << "below the rows in view";
  EXPECT_FALSE(f.CellSelected(0, 3)) << "the Port column is never drawn selected";
}

// The close box cancels the choice and does nothing while the progress is presented.
TEST_F(ProgressFormTest, TheCloseBoxCancelsOnlyTheChoice) {
  program_.PortList = Ports(4);
  program_.ObjectImage = Image(3, {10});
  Form().SetCell(6, 2, "+");
  std::vector<TProgressForm::CloseBoxAction> seen;
  gui_.progressModalActions.push_back([&](TProgressForm& f) {
    seen.push_back(f.CloseBox());
    return kModalCancel;
  });
  Form().Open(false, "Pick one.");
  Form().Open(false, "");
  seen.push_back(Form().CloseBox());
  EXPECT_EQ(seen,
            (std::vector<TProgressForm::CloseBoxAction>{TProgressForm::CloseBoxAction::CancelChoice,
                                                        TProgressForm::CloseBoxAction::Nothing}));
}

// The transmit indicator stands level with its row; the end of the scan repaints.
TEST_F(ProgressFormTest, TheIndicatorsRowAndTheScansEnd) {
  Form().NoPrompts = true;
  program_.PortList = Ports(9);
  Form().Open(true, "");
  TProgressForm& f = Form();
  EXPECT_EQ(f.TXStatusRow(), -1);
  f.ScanStarted();
  EXPECT_TRUE(f.ScanningTextVisible);
  for (int r = 1; r <= 9; ++r) f.ScrollIntoView(r);
  EXPECT_EQ(f.TopRow(), 4);
  f.ShowTXStatusBeside(5);
  EXPECT_EQ(f.TXStatusRow(), 5);
  EXPECT_TRUE(f.TXStatusVisible);
  // The indicator's middle lies in row 5's height: the second row in view.
  const int middle = f.TXStatus.top + f.TXStatus.height / 2 - f.PortStatus.top - 2;
  EXPECT_EQ(middle / TProgressForm::kRowHeight, 2);
  gui_.repaints.clear();
  f.ScanEnded();
  EXPECT_FALSE(f.ScanningTextVisible);
  EXPECT_EQ(gui_.repaints, std::vector<std::string>{"window"});
}

// A gauge fills in proportion to the packets stored, never beyond its span.
TEST(ProgressGauge, FillsInProportion) {
  TProgressForm::Gauge g;
  g.maximum = 3;
  const int expected[] = {0, 77, 154, 231};
  for (int p = 0; p <= 3; ++p) {
    g.progress = p;
    EXPECT_EQ(g.Filled(231), expected[p]) << p;
  }
  g.progress = 9;
  EXPECT_EQ(g.Filled(231), 231);
  g.maximum = 0;
  EXPECT_EQ(g.Filled(231), 0);
}

}  // namespace

namespace {

// The choice's message as the window shows it, for the standard grid and for a product
// of its own (no Version column, a narrower window): within the window, 8 pixels clear
// of its right edge, in lines that fit, as tall as its lines need (13 pixels a line,
// three at the least).
TEST_F(ProgressFormTest, TheMessageWrapsWithinTheWindow) {
  const std::string message =
      "There is more than one device connected to your computer. Please click on the desired "
      "unit from the list below and click the download button.";
  // A font of 6 pixels a character, as wide as Qt's: the standard window keeps the
  // message's design width, the narrower one breaks it into more lines.
  const auto sixEach = [](const std::string& t) { return static_cast<int>(t.size()) * 6; };
  gui_.textWidth = sixEach;
  for (const bool custom : {false, true}) {
    SCOPED_TRACE(custom ? "custom product" : "model's name");
    program_.PortList = Ports(4);
    program_.ObjectImage = Image(3, {10});
    Form().CustomProduct = custom;
    Form().SetCell(6, 2, "+");
    Form().SetCell(6, 3, "+");
    gui_.progressModalActions.push_back([&](TProgressForm& f) {
      // The window's client area is 6 pixels narrower than the form; 8 are kept free.
      EXPECT_EQ(f.EMessage.width, std::min(282, f.Form.width - 6 - 8 - f.EMessage.left));
      EXPECT_EQ(f.EMessage.width == 282, !custom);
      // Every word of the message is shown, in lines that fit its width less its margins.
      std::string joined, line;
      int lines = 0;
      for (std::size_t at = 0;; ++lines) {
        const std::size_t end = std::min(f.EMessageShown.find("\r\n", at), f.EMessageShown.size());
        line = f.EMessageShown.substr(at, end - at);
        EXPECT_LE(sixEach(line), f.EMessage.width - 6) << line;
        joined += (joined.empty() ? "" : " ") + line;
        if (end == f.EMessageShown.size()) {
          ++lines;
          break;
        }
        at = end + 2;
      }
      EXPECT_EQ(joined, message);
      EXPECT_EQ(f.EMessage.height, std::max(39, lines * 13));
      EXPECT_EQ(f.PortStatusText.top, f.EMessage.top + f.EMessage.height + 25);
      EXPECT_EQ(f.PortStatus.top, f.PortStatusText.top + 17);
      if (custom) {
        EXPECT_GT(lines, 3) << f.EMessageShown;
      }
      return kModalCancel;
    });
    EXPECT_EQ(Form().Open(false, message), kModalCancel);
  }
}

// A cell whose text is wider than its column shows as much as fits and "...", and gives
// its whole text as the tip under the pointer; cells that fit give none. Two products
// that differ only at their ends stay told apart by their tips.
TEST_F(ProgressFormTest, ACutCellEndsInDotsAndTipsItsWholeText) {
  program_.PortList = Ports(3);
  program_.ObjectImage = Image(3, {10});
  Form().CustomProduct = true;
  Form().Open(true, "");
  TProgressForm& f = Form();
  f.SetCell(1, 1, "Widget Controller Deluxe 2000");
  f.SetCell(1, 2, "Widget Controller Deluxe 3000");
  f.SetCell(1, 3, "Quorvatrine C");
  const int room = f.ColWidths[1] - 4;
  for (int r : {1, 2}) {
    SCOPED_TRACE(r);
    const std::string shown = f.CellShown(1, r);
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_EQ(f.Cell(1, r).rfind(shown.substr(0, shown.size() - 3), 0), 0u);
    EXPECT_LE(progress::SansSerifTextWidth(shown), room);
    EXPECT_EQ(f.CellTip(1, r), f.Cell(1, r));
    EXPECT_EQ(f.TipAt(f.ColWidths[0] + 10, 19 * r + 5), f.Cell(1, r));
  }
  EXPECT_NE(f.TipAt(f.ColWidths[0] + 10, 19 + 5), f.TipAt(f.ColWidths[0] + 10, 19 * 2 + 5));
  EXPECT_EQ(f.CellShown(1, 3), "Quorvatrine C");
  EXPECT_EQ(f.TipAt(f.ColWidths[0] + 10, 19 * 3 + 5), "");
  EXPECT_EQ(f.TipAt(5, 19 + 5), "") << "the Port column fits";
  EXPECT_EQ(f.TipAt(f.ColWidths[0] + 10, 5), "") << "the header fits";
  f.Close();
}

// A double click on a row that may be chosen confirms the choice; on a grey row, the
// header or outside the choice it does not.
TEST_F(ProgressFormTest, ADoubleClickOnAChoosableRowConfirms) {
  Form().NoPrompts = true;
  program_.PortList = Ports(4);
  Form().RefreshDisplay();
  for (int r : {2, 4}) Form().SetCell(6, r, "+");
  Form().Open(false, "Pick one.");
  TProgressForm& f = Form();
  ASSERT_EQ(f.TopRow(), 1);
  const int device = f.ColWidths[0] + 20;
  struct Case {
    std::string what;
    int x, y;
    bool confirms;
    int selected;
  };
  const Case cases[] = {
      {"the header", device, 5, false, -1},
      {"a grey row", device, 19 * 1 + 5, false, -1},
      {"a row that may be chosen", device, 19 * 2 + 5, true, 2},
      {"another grey row after it", device, 19 * 3 + 5, false, 2},
      {"the Port column of a row that may be chosen", 5, 19 * 4 + 5, true, 4},
      {"below the rows", device, 19 * 6 + 5, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.DoubleClickAt(c.x, c.y), c.confirms);
    EXPECT_EQ(f.Selection().top, c.selected);
  }
  f.Open(false, "");
  EXPECT_FALSE(f.DoubleClickAt(device, 19 * 2 + 5)) << "outside the choice";
}

}  // namespace
