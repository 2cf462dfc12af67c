// The Qt windows in-process on Qt's offscreen platform: the places and sizes read off the
// real widgets, the choice's rules by synthetic clicks and keys, the gauges' text, the
// information window's title, focus and keys, and the dialogs' settings.
#include "toolkit/qt/qt_gui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "gui/info_window.h"
#include "gui/main_thread_inbox.h"
#include "image/info_text.h"
#include "image_builder.h"
#include "progress/progress_form.h"
#include "state/program.h"
#include "support/form_fixture.h"
#include "support/scripted_port.h"
#include "toolkit/qt/info_window_qt.h"
#include "toolkit/qt/progress_window_qt.h"

using namespace testing_support;

namespace {

// Set by main before the tests run and shared by them, so what one test leaves open or changes on
// it is still there for the next.
QtGui* theGui = nullptr;

// Both types hold a corner and a size, so no right or bottom edge has to be worked out.
QRect ToQt(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// Runs `action` once the next modal loop has started.
void WhenModal(std::function<void()> action) {
  // The zero timer fires only when events are processed, so this must be called before the
  // blocking call it is meant for. The action may refer to the test's locals, because the modal
  // loop runs inside the test. An action that never ran would check nothing, which is why many
  // tests also set a flag in it and expect it afterwards.
  QTimer::singleShot(0, [action] { action(); });
}

template <typename T>
T* TopLevel() {
  // Hidden windows are passed over, since a window closed by an earlier step may still exist. Null
  // means that none of this type is showing.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible()) return t;
  }
  return nullptr;
}

// Runs the real form against the real Qt window, with a scripted driver in place of serial ports.
// The form follows later changes to the program's PortList and ObjectImage, so a test sets those
// after SetUp and before Open. Open(true, "") returns with the window showing; Open(false,
// message) blocks until the choice is made or cancelled.
class QtProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(theGui, nullptr);
    program_ = std::make_unique<Program>(*theGui, *theGui, driver_);
    form_ = std::make_unique<TProgressForm>(*theGui, *theGui, program_->PortList,
                                            program_->ObjectImage, program_->clock);
  }
  void TearDown() override {
    // Some tests return with the form still open. The window belongs to the shared theGui, so it
    // is closed here before the next test.
    if (Form().Visible) Form().Close();
  }
  TProgressForm& Form() { return *form_; }
  qtgui::ProgressWindow& Window() { return *theGui->Progress(); }
  // `packets` has one entry for each firmware slot, giving its number of packets: {3, 128} is two
  // slots of 3 and 128 packets.
  void UseImage(std::uint8_t model, const std::vector<int>& packets) {
    program_->ObjectImage = qv::BuildImage(qv::ModelPlan(model, packets));
  }

  // The order matters: members are destroyed from last to first, so the form goes before the
  // program it was given parts of, and the program before its driver.
  ScriptedDriver driver_;
  std::unique_ptr<Program> program_;
  std::unique_ptr<TProgressForm> form_;
};

// One row of the layout table: the ports and slots put in, then the grid height, scroll bar and
// panel height expected.
struct LayoutCase {
  int ports, slotCount;
  int gridHeight;
  bool scrollBar;
  int panelHeight;
};

TEST_F(QtProgressTest, WidgetsStandWhereTheLayoutRulesPutThem) {
  const QFontMetrics metrics(theGui->WindowFont());
  // Each column is as wide as its longest text in the window's font plus a fixed gap, so the
  // expected width follows the font of the machine that runs the test.
  const int columns =
      metrics.horizontalAdvance("COM99:") + 5 + metrics.horizontalAdvance("No Quorvatrine Found") +
      15 + metrics.horizontalAdvance("Version:") + 8 + metrics.horizontalAdvance("Loopback:") + 8 +
      metrics.horizontalAdvance("Echo:") + 8;
  // The grid takes 23 pixels and 19 more a port: 2 ports give 61, 4 give 99 and 6 give 137. A
  // seventh would need 156, so the height stays at 137 and the scroll bar appears.
  const LayoutCase cases[] = {
      {2, 1, 61, false, 46},   {4, 1, 99, false, 46},  {6, 1, 137, false, 46},
      {7, 1, 137, true, 46},   {2, 8, 61, false, 211}, {4, 8, 99, false, 211},
      {6, 8, 137, false, 211}, {7, 8, 137, true, 211},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ports) + " ports, " + std::to_string(c.slotCount) + " slots");
    program_->PortList = Ports(c.ports);
    // The single-slot cases use model 2 and the eight-slot cases model 3; with one slot the label
    // carries no number.
    UseImage(c.slotCount == 1 ? 2 : 3, std::vector<int>(static_cast<std::size_t>(c.slotCount), 4));
    Form().Open(true, "");
    qtgui::ProgressWindow& w = Window();
    const TProgressForm& f = Form();
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Download Progress");
    // The scroll bar adds its 16 pixels to the grid, so the columns keep their width when it
    // appears.
    const int gridWidth = 9 + columns + (c.scrollBar ? 16 : 0);
    EXPECT_EQ(w.Grid()->geometry(), QRect(21, 27, gridWidth, c.gridHeight));
    EXPECT_EQ(w.Grid()->geometry(), ToQt(f.PortStatus));
    EXPECT_EQ(w.Grid()->ScrollBar()->isVisible(), c.scrollBar);
    const int formWidth = 21 + gridWidth + 26;
    const int panelTop = 27 + c.gridHeight + 9;
    // The layout's sizes include the window frame while Qt's size() leaves it out, hence the
    // subtraction.
    EXPECT_EQ(w.size(), QSize(formWidth - qtgui::kProgressFrameWidth,
                              panelTop + c.panelHeight + 37 - qtgui::kProgressFrameHeight));
    EXPECT_EQ(w.GridTitle()->pos(), QPoint(21, 10));
    EXPECT_EQ(w.Scanning()->pos(), QPoint(104, 10));
    // The panel holds its gauges whatever the font: wider than its design where they are.
    const int panelWidth = std::max(336, 98 + formWidth - 142);
    // A gauge starts at 98 and is formWidth - 142 wide, so it ends at formWidth - 44. With a form
    // of 400 that is 356, past the design's 336, and the panel grows to 356.
    EXPECT_EQ(w.Panel()->geometry(), QRect(17, panelTop, panelWidth, c.panelHeight));
    EXPECT_LE(17 + panelWidth, formWidth - qtgui::kProgressFrameWidth);
    EXPECT_TRUE(w.Panel()->isVisible());
    EXPECT_FALSE(w.Button()->isVisible());
    EXPECT_FALSE(w.Message()->isVisible());
    EXPECT_FALSE(w.Warning()->isVisible());
    for (int n = 0; n < TProgressForm::kSlots; ++n) {
      SCOPED_TRACE("slot " + std::to_string(n));
      const bool shown = n < c.slotCount;
      EXPECT_EQ(w.Gauge(n)->isVisible(), shown);
      EXPECT_EQ(w.SlotLabel(n)->isVisible(), shown);
      if (!shown) continue;
      // Gauges are 24 pixels apart. The eighth starts at 22 + 24 * 7 = 190 and ends at 209, inside
      // the panel's 211.
      EXPECT_EQ(w.Gauge(n)->geometry(), QRect(98, 22 + 24 * n, formWidth - 142, 19));
      EXPECT_EQ(w.SlotLabel(n)->geometry(), QRect(5, 24 + 24 * n, 87, 19));
      // No part of a gauge or its label lies outside the panel.
      EXPECT_TRUE(QRect(QPoint(0, 0), w.Panel()->size()).contains(w.Gauge(n)->geometry()));
      EXPECT_TRUE(QRect(QPoint(0, 0), w.Panel()->size()).contains(w.SlotLabel(n)->geometry()));
      EXPECT_EQ(w.SlotLabel(n)->text().toStdString(),
                c.slotCount == 1 ? "Firmware Slot" : "Firmware Slot " + std::to_string(n));
    }
    // The transmit indicator beside the second row, as the download run places it.
    Form().ShowTXStatusBeside(2);
    Form().Repaint();
    EXPECT_TRUE(w.Indicator()->isVisible());
    // The first row's indicator would stand 25 below the grid's top; the second is one row of 19
    // lower.
    EXPECT_EQ(w.Indicator()->geometry(), QRect(8, f.PortStatus.top + 25 + 19, 10, 10));
    // The same form serves all the cases, so it is closed here and the next Open lays it out for
    // the new ports and image.
    Form().Close();
    EXPECT_FALSE(w.isVisible());
  }
}

// With a message the title and grid move down by 66 pixels (10 to 76, 27 to 93), and the button
// takes the place of the gauge panel. The checks run inside the blocking Open.
TEST_F(QtProgressTest, ChoicePresentationPlacesTheMessageAndTheButton) {
  program_->PortList = Ports(4);
  UseImage(3, {4});
  // A "+" in column 6 marks a row that may be chosen; the other rows are shown grey.
  Form().SetCell(6, 2, "+");
  Form().SetCell(6, 3, "+");
  bool checked = false;
  WhenModal([&] {
    qtgui::ProgressWindow& w = Window();
    const TProgressForm& f = Form();
    EXPECT_TRUE(w.Message()->isVisible());
    EXPECT_EQ(w.Message()->geometry(), QRect(63, 12, 282, 39));
    EXPECT_EQ(w.Message()->text(), "Pick one.");
    EXPECT_TRUE(w.Warning()->isVisible());
    EXPECT_EQ(w.Warning()->geometry(), QRect(22, 10, 32, 32));
    EXPECT_EQ(w.GridTitle()->pos(), QPoint(21, 76));
    EXPECT_EQ(w.Grid()->pos(), QPoint(21, 93));
    EXPECT_FALSE(w.Panel()->isVisible());
    EXPECT_TRUE(w.Button()->isVisible());
    // Nothing is selected yet, so there is nothing to confirm.
    EXPECT_FALSE(w.Button()->isEnabled());
    const int formWidth = f.PortStatus.width + 21 + 26;
    // Centred in whole pixels: 75 / 2 is 37. The 99 is the height of a grid of four ports, and the
    // button stands 15 below it.
    EXPECT_EQ(w.Button()->geometry(), QRect(formWidth / 2 - 75 / 2, 93 + 99 + 15, 75, 25));
    EXPECT_EQ(w.height(), 93 + 99 + 15 + 25 + 37 - qtgui::kProgressFrameHeight);
    EXPECT_EQ(w.Button()->text(), "&Download");
    checked = true;
    // Ends the modal loop. Without it Open would not return.
    w.close();
  });
  EXPECT_EQ(Form().Open(false, "Pick one."), kModalCancel);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(Window().isVisible());
}

// Four ports, rows 2 and 4 hold the image's model.
class QtChoiceTest : public QtProgressTest {
 protected:
  void SetUp() override {
    QtProgressTest::SetUp();
    program_->PortList = Ports(4);
    UseImage(3, {4});
    for (int r = 1; r <= 4; ++r) Form().SetCell(1, r, r % 2 == 0 ? "Quorvatrine C" : "none");
    Form().SetCell(6, 2, "+");
    Form().SetCell(6, 4, "+");
  }
  // The point is relative to the grid, as QTest's mouse calls want it. Column 0 is the fixed Port
  // column and row 1 the first port.
  QPoint CellCentre(int column, int row) { return Window().Grid()->CellRect(column, row).center(); }
  // Plays the person in a blocking choice and returns how it ended. `person` must close or confirm
  // the window, or Open keeps waiting. The selection can still be read from the form afterwards.
  int Choose(std::function<void(qtgui::ProgressWindow&)> person) {
    WhenModal([this, person] { person(Window()); });
    return Form().Open(false, "Pick one.");
  }
};

TEST_F(QtChoiceTest, GreyRowClickChangesNothingPortColumnSelectsEnterConfirms) {
  const int result = Choose([this](qtgui::ProgressWindow& w) {
    QTest::mouseClick(w.Grid(), Qt::LeftButton, {}, CellCentre(1, 1));
    // A left edge of -1 means that no row is selected.
    EXPECT_EQ(Form().Selection().left, -1);
    EXPECT_FALSE(w.Button()->isEnabled());
    QTest::mouseClick(w.Grid(), Qt::LeftButton, {}, CellCentre(0, 3));
    EXPECT_EQ(Form().Selection().left, -1);
    // The fixed Port column of a row that may be chosen selects its columns 1-4.
    QTest::mouseClick(w.Grid(), Qt::LeftButton, {}, CellCentre(0, 4));
    EXPECT_EQ(Form().Selection().top, 4);
    EXPECT_EQ(Form().Selection().left, 1);
    EXPECT_EQ(Form().Selection().right, 4);
    EXPECT_TRUE(w.Button()->isEnabled());
    QTest::keyClick(w.Grid(), Qt::Key_Return);
  });
  // Confirming a choice gives kModalRetry; the tests here expect it alike from Enter, the button
  // and a double click.
  EXPECT_EQ(result, kModalRetry);
  EXPECT_EQ(Form().Selection().top, 4);
}

TEST_F(QtChoiceTest, ArrowKeysPassOverGreyRowsAndTheButtonConfirms) {
  const int result = Choose([this](qtgui::ProgressWindow& w) {
    QTest::mouseClick(w.Grid(), Qt::LeftButton, {}, CellCentre(2, 2));
    EXPECT_EQ(Form().Selection().top, 2);
    QTest::keyClick(w.Grid(), Qt::Key_Down);
    // Row 3 is grey and is passed over. A second Down finds no further row to choose and stays at
    // 4 instead of going round to the top.
    EXPECT_EQ(Form().Selection().top, 4);
    QTest::keyClick(w.Grid(), Qt::Key_Down);
    EXPECT_EQ(Form().Selection().top, 4);
    QTest::keyClick(w.Grid(), Qt::Key_Up);
    EXPECT_EQ(Form().Selection().top, 2);
    QTest::mouseClick(w.Button(), Qt::LeftButton);
  });
  EXPECT_EQ(result, kModalRetry);
  EXPECT_EQ(Form().Selection().top, 2);
}

TEST_F(QtChoiceTest, AnArrowKeyFromNoSelectionSelectsAndEnterConfirms) {
  const int result = Choose([this](qtgui::ProgressWindow& w) {
    QTest::keyClick(w.Grid(), Qt::Key_Down);
    // With nothing selected, Down takes the first row that may be chosen: row 1 is grey, so it is
    // row 2.
    EXPECT_EQ(Form().Selection().top, 2);
    EXPECT_TRUE(w.Button()->isEnabled());
    QTest::keyClick(w.Grid(), Qt::Key_Return);
  });
  EXPECT_EQ(result, kModalRetry);
  EXPECT_EQ(Form().Selection().top, 2);
}

TEST_F(QtChoiceTest, TheCloseBoxAndEscapeCancel) {
  EXPECT_EQ(Choose([](qtgui::ProgressWindow& w) { w.close(); }), kModalCancel);
  // Escape cancels even when a row has been selected and the button could confirm it.
  EXPECT_EQ(Choose([this](qtgui::ProgressWindow& w) {
              QTest::mouseClick(w.Grid(), Qt::LeftButton, {}, CellCentre(2, 2));
              QTest::keyClick(&w, Qt::Key_Escape);
            }),
            kModalCancel);
}

TEST_F(QtChoiceTest, RowsThatMayNotBeChosenReadGrey) {
  Choose([this](qtgui::ProgressWindow& w) {
    // Draws the grid into an image, so the colours are read as painted, not as configured.
    const QImage shot = w.Grid()->grab().toImage();
    const QColor grey = w.Grid()->palette().color(QPalette::Disabled, QPalette::Text);
    const QColor text = w.Grid()->palette().color(QPalette::Text);
    // Counts the pixels of exactly this colour in the row's model cell. Smoothed letter edges have
    // mixed colours and match neither, so the checks ask for some pixels of the right colour and
    // none of the other.
    auto count = [&](int row, const QColor& colour) {
      const QRect cell = w.Grid()->CellRect(1, row);
      int n = 0;
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
          if (shot.pixelColor(x, y) == colour) ++n;
      return n;
    };
    EXPECT_GT(count(1, grey), 0);
    EXPECT_EQ(count(1, text), 0);
    EXPECT_GT(count(2, text), 0);
    EXPECT_EQ(count(2, grey), 0);
    w.close();
  });
}

// A product of its own: no Version column, a narrower window. The message stays inside
// the window in lines the label shows whole; a product name cut to its column ends in
// "..." and a pointer resting on it shows the whole name.
class QtCustomChoiceTest : public QtChoiceTest {
 protected:
  // The two rows that may be chosen get names too long for the model column; the grey rows keep
  // "none".
  void SetUp() override {
    QtChoiceTest::SetUp();
    Form().CustomProduct = true;
    Form().SetCell(1, 2, "Widget Controller Deluxe 2000");
    Form().SetCell(1, 4, "Widget Controller Deluxe 3000");
  }
};

TEST_F(QtCustomChoiceTest, TheMessageWrapsInsideTheNarrowerWindow) {
  const std::string message =
      "There is more than one device connected to your computer. Please click on the desired "
      "unit from the list below and click the download button.";
  WhenModal([&] {
    qtgui::ProgressWindow& w = Window();
    QLabel* label = w.Message();
    // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge.
    // Eight pixels must stay free to the window's side.
    EXPECT_LE(label->geometry().right() + 1, w.width() - 8);
    // Every line as the label lays it out fits its width, and all lines fit its height.
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split('\n');
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), label->width());
    EXPECT_GE(label->height(), static_cast<int>(lines.size()) * metrics.lineSpacing());
    // Each line break stands where a space was, so turning the breaks back into spaces must give
    // the message with nothing lost.
    EXPECT_EQ(label->text().replace('\n', ' ').toStdString(), message);
    // Lays the text out again with word wrap on. Had the label to break one of the lines a second
    // time, the text would need more height than it has.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 1000),
                                              Qt::TextWordWrap | Qt::AlignLeft, label->text());
    EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
    EXPECT_GE(w.GridTitle()->y(), label->geometry().bottom());
    w.close();
  });
  EXPECT_EQ(Form().Open(false, message), kModalCancel);
}

TEST_F(QtCustomChoiceTest, ACutNameEndsInDotsAndItsTipShowsItWhole) {
  Choose([this](qtgui::ProgressWindow& w) {
    for (int row : {2, 4}) {
      SCOPED_TRACE(row);
      // CellShown gives the text as cut for the column, Cell the whole text.
      const std::string shown = Form().CellShown(1, row);
      EXPECT_EQ(shown.substr(shown.size() - 3), "...");
      // The pointer resting on the cell: its whole text as the tip.
      const QPoint at = CellCentre(1, row);
      // A made-up tip event stands for the resting pointer. It is handled before sendEvent
      // returns, so the tip can be read at once.
      QHelpEvent help(QEvent::ToolTip, at, w.Grid()->mapToGlobal(at));
      QApplication::sendEvent(w.Grid(), &help);
      EXPECT_TRUE(QToolTip::isVisible());
      EXPECT_EQ(QToolTip::text().toStdString(), Form().Cell(1, row));
    }
    // The tip is a window of its own and would otherwise stay up into the next test.
    QToolTip::hideText();
    w.close();
  });
}

TEST_F(QtChoiceTest, ADoubleClickOnARowThatMayBeChosenConfirms) {
  EXPECT_EQ(Choose([this](qtgui::ProgressWindow& w) {
              // On a grey row nothing happens; on row 4 the choice is made.
              QTest::mouseDClick(w.Grid(), Qt::LeftButton, {}, CellCentre(1, 1));
              EXPECT_EQ(Form().Selection().left, -1);
              QTest::mouseDClick(w.Grid(), Qt::LeftButton, {}, CellCentre(2, 4));
              // Where the double click did not end the choice, the close box does.
              QTimer::singleShot(0, &w, [&w] { w.close(); });
            }),
            kModalRetry);
  EXPECT_EQ(Form().Selection().top, 4);
}

// An error box shown over the progress window opens beside it, not over its grid and
// gauges.
TEST_F(QtProgressTest, AnErrorBoxOpensBesideTheProgressWindow) {
  program_->PortList = Ports(4);
  UseImage(3, {4, 4});
  // Opened without blocking, so that the error box below runs its own modal loop over a visible
  // progress window.
  Form().Open(true, "");
  qtgui::ProgressWindow& w = Window();
  ASSERT_TRUE(w.isVisible());
  bool checked = false;
  WhenModal([&] {
    auto* box = TopLevel<QMessageBox>();
    ASSERT_NE(box, nullptr);
    const QRect room = w.screen()->availableGeometry();
    EXPECT_TRUE(room.contains(box->frameGeometry())) << box->frameGeometry().x();
    // Frames are compared, not the inner areas, so title bars may not overlap either.
    EXPECT_FALSE(box->frameGeometry().intersects(w.frameGeometry()))
        << box->frameGeometry().x() << "," << box->frameGeometry().y() << " / "
        << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
        << w.frameGeometry().width();
    checked = true;
    box->accept();
  });
  theGui->ShowErrorDialog(
      "#025\r\nHardware communication failure.  Check serial cable and power supply.");
  EXPECT_TRUE(checked);
}

TEST_F(QtProgressTest, GaugesShowTheirPercentage) {
  program_->PortList = Ports(1);
  UseImage(3, {3, 128});
  Form().Open(true, "");
  qtgui::ProgressWindow& w = Window();
  EXPECT_EQ(w.Gauge(0)->Text(), "0%");
  // Three packets give 33, 66 and 100 percent with the fraction dropped; a step beyond the last
  // stays at 100.
  const char* expected[] = {"33%", "66%", "100%", "100%"};
  for (const char* e : expected) {
    Form().StepIt(0);
    EXPECT_EQ(w.Gauge(0)->Text(), e);
  }
  Form().StepIt(1);
  // One packet of 128 is 0.78 percent and shows as 0%; the second makes 1.56 and shows as 1%.
  EXPECT_EQ(w.Gauge(1)->Text(), "0%");
  Form().StepIt(1);
  EXPECT_EQ(w.Gauge(1)->Text(), "1%");
}

// The information window.
InfoWindowContent Content(const std::string& company, const std::string& product,
                          const std::string& intro = "Hello") {
  // The texts go through a built image, so the windows show what would be read back from an object
  // file.
  qv::ImagePlan plan = qv::ModelPlan(3, {1});
  plan.company = company;
  plan.product = product;
  plan.intro1 = intro;
  return MakeInfoWindowContent(qv::BuildImage(plan));
}

TEST(QtInfoWindow, TitleFollowsTheCompany) {
  // The title is the company, " - ", the product and " Loader v1.6". Just the exact spelling
  // "Veltrane, Inc." puts Quorvatrine in the product's place: a missing full stop or a small
  // letter does not count. Empty texts leave their separators, hence the two spaces in the last
  // case.
  const struct {
    std::string company, product, title;
  } cases[] = {
      {"Veltrane, Inc.", "Anything", "Veltrane, Inc. - Quorvatrine Loader v1.6"},
      {"Veltrane, Inc", "Widget", "Veltrane, Inc - Widget Loader v1.6"},
      {"veltrane, inc.", "Widget", "veltrane, inc. - Widget Loader v1.6"},
      {"Acme", "Widget", "Acme - Widget Loader v1.6"},
      {"", "", " -  Loader v1.6"},
  };
  for (const auto& c : cases) {
    qtgui::InfoWindow window(Content(c.company, c.product), theGui->WindowFont());
    EXPECT_EQ(window.windowTitle().toStdString(), c.title);
  }
}

// The design's places, moved right as far as the widest label needs in Qt's font, so
// that every label keeps a gap before its field and none is cut.
TEST(QtInfoWindow, FieldsAndMemoStandOnTheirPanels) {
  qtgui::InfoWindow window(Content("Acme", "Widget"), theGui->WindowFont());
  // How far this font pushes the fields to the right of the design; the places below are the
  // design's plus this amount.
  const int wider = window.width() - (376 - qtgui::kInfoFrameWidth);
  EXPECT_GE(wider, 0);
  EXPECT_EQ(window.height(), 361 - qtgui::kInfoFrameHeight);
  const char* names[] = {"Product", "Firmware", "Checksum", "CompileDate"};
  // Direct children only, so a label nested inside another widget is not taken for a caption.
  const QList<QLabel*> labels = window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(labels.size(), 5);
  for (QLabel* label : labels) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    // The text must end at least 4 pixels before the field panels begin.
    EXPECT_LE(label->x() + label->fontMetrics().horizontalAdvance(label->text()) + 4, 90 + wider);
  }
  for (int i = 0; i < 4; ++i) {
    QLineEdit* field = window.Field(i);
    EXPECT_EQ(field->objectName(), names[i]);
    // A field's place is relative to its own panel, and the panel's to the window. The panels are
    // 24 apart, at 14, 38, 62 and 86.
    EXPECT_EQ(field->geometry(), QRect(4, 2, 257, 16));
    EXPECT_EQ(field->parentWidget()->geometry(), QRect(90 + wider, 14 + 24 * i, 263, 19));
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_FALSE(field->hasFrame());
    // Fields and memo take no focus, so Tab moves between the two buttons alone.
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(window.Field(0)->text(), "Widget");
  EXPECT_EQ(window.Memo()->geometry(), QRect(16, 129, 338 + wider, 151));
  EXPECT_TRUE(window.Memo()->isReadOnly());
  EXPECT_EQ(window.Memo()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(window.DownloadButton()->geometry(), QRect(191 + wider, 295, 75, 25));
  EXPECT_EQ(window.CancelButton()->geometry(), QRect(279 + wider, 295, 75, 25));
  EXPECT_TRUE(window.CancelButton()->isDefault());
}

// A product longer than its field shows its start and "...", the whole text as its tip.
TEST(QtInfoWindow, ALongTextIsCutWithASign) {
  const std::string product(50, 'W');
  qtgui::InfoWindow window(Content("Acme", product), theGui->WindowFont());
  QLineEdit* field = window.Field(0);
  EXPECT_TRUE(field->text().endsWith("..."));
  EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->width());
  EXPECT_EQ(field->toolTip().toStdString(), product);
  // A text that fits gets no tip.
  EXPECT_EQ(window.Field(1)->toolTip(), "");
}

// A firmware text wider than the design's field in Qt's font: the fields widen, and the
// window with them, so that it shows whole, with no tip.
TEST(QtInfoWindow, AValueWiderThanItsFieldShowsWhole) {
  InfoWindowContent content = Content("Acme", "Widget");
  // 49 characters; an image holds 50.
  content.firmware = "Widget Controller Deluxe firmware v2.4.1 (stable)";
  // Guards the test itself: in a font where the text fitted the design's field, the checks below
  // would prove nothing.
  ASSERT_GT(QFontMetrics(theGui->WindowFont())
                .horizontalAdvance(QString::fromStdString(content.firmware)),
            257 - 4);
  qtgui::InfoWindow window(content, theGui->WindowFont());
  QLineEdit* field = window.Field(1);
  EXPECT_EQ(field->text().toStdString(), content.firmware);
  EXPECT_EQ(field->toolTip(), "");
  EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()) + 4, field->width());
  EXPECT_LE(field->parentWidget()->geometry().right(), window.width());
  // The four fields widen together, not just the one with the long text.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(window.Field(i)->width(), field->width());
  EXPECT_LE(window.CancelButton()->geometry().right(), window.width());
}

TEST(QtInfoWindow, LongNotesGetAScrollBarAndLineBreaksStartLines) {
  std::string intro;
  for (int i = 0; i < 20; ++i) intro += "Line " + std::to_string(i) + "\r\n";
  qtgui::InfoWindow window(Content("Acme", "Widget", intro), theGui->WindowFont());
  window.show();
  // Visibility and scroll range settle while events are handled, so they are read after this.
  QApplication::processEvents();
  EXPECT_TRUE(window.Memo()->verticalScrollBar()->isVisible());
  // Twenty lines, each with a break at its end, leave an empty twenty-first. A CR LF counted as
  // two breaks would give more.
  EXPECT_EQ(window.Memo()->document()->blockCount(), 21);
  window.hide();
  qtgui::InfoWindow empty(Content("Acme", "Widget", ""), theGui->WindowFont());
  EXPECT_TRUE(empty.Memo()->toPlainText().isEmpty());
}

// One way to leave the window: what the person does and what Run must then return.
struct InfoKeyCase {
  const char* name;
  std::function<void(qtgui::InfoWindow&)> person;
  int result;
};

TEST(QtInfoWindow, KeysAndButtonsGiveTheirResults) {
  const InfoKeyCase cases[] = {
      {"Enter at once", [](qtgui::InfoWindow& w) { QTest::keyClick(&w, Qt::Key_Return); },
       kModalCancel},
      {"Escape", [](qtgui::InfoWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, kModalCancel},
      {"Alt+C", [](qtgui::InfoWindow& w) { QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier); },
       kModalCancel},
      {"Alt+D", [](qtgui::InfoWindow& w) { QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier); },
       kModalOk},
      {"Download clicked",
       [](qtgui::InfoWindow& w) { QTest::mouseClick(w.DownloadButton(), Qt::LeftButton); },
       kModalOk},
      {"Tab to Download, Enter",
       [](qtgui::InfoWindow& w) {
         // Keys go to the widget that has the focus, which is Cancel at first, so a single Tab
         // reaches Download.
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         EXPECT_EQ(QApplication::focusWidget(), w.DownloadButton());
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
       },
       kModalOk},
      {"close box", [](qtgui::InfoWindow& w) { w.close(); }, kModalCancel},
  };
  for (const InfoKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so that the focus starts on Cancel again.
    qtgui::InfoWindow window(Content("Acme", "Widget"), theGui->WindowFont());
    bool focusChecked = false;
    WhenModal([&] {
      // Shortcuts go to the active window, as they do for a person.
      window.activateWindow();
      // Activation comes from the window system as an event, so the test waits for it before it
      // looks at the focus.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
      EXPECT_EQ(QApplication::focusWidget(), window.CancelButton());
      focusChecked = true;
      c.person(window);
    });
    EXPECT_EQ(window.Run(), c.result);
    EXPECT_TRUE(focusChecked);
  }
}

TEST(QtDialogs, OpenDialogSettings) {
  // "*.*" becomes "*", because off Windows a pattern with a dot would hide file names that have
  // none.
  EXPECT_EQ(qtgui::NameFilters("Object Files (*.obj)|*.obj|All Files (*.*)|*.*"),
            QStringList({"Object Files (*.obj)", "All Files (*)"}));
  // Qt puts the dot before a default suffix itself, so it is taken off here.
  EXPECT_EQ(qtgui::DefaultSuffix(".obj"), "obj");
  // The request names no filter or suffix, so those checked below come from defaults.
  OpenDialogRequest request;
  request.title = "Open Object File";
  request.initialDirectory = "/tmp";
  bool checked = false;
  WhenModal([&] {
    auto* dialog = TopLevel<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Open Object File");
    EXPECT_EQ(dialog->directory().absolutePath(), "/tmp");
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Object Files (*.obj)", "All Files (*)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "Object Files (*.obj)");
    EXPECT_EQ(dialog->defaultSuffix(), "obj");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    checked = true;
    dialog->reject();
  });
  std::string chosen;
  // A rejected dialog returns false.
  EXPECT_FALSE(theGui->ShowOpenDialog(request, chosen));
  EXPECT_TRUE(checked);
}

TEST(QtDialogs, TabbedLinesLineUpInColumns) {
  const std::string text = "Usage:\r\n\r\n/Com#\t\t- Port.\r\n\t\t  More.\r\n/GetInfo\t- Info.";
  const QString html = qtgui::TabbedHtml(text, 80);
  EXPECT_EQ(html.count("<table"), 1);
  // The three lines with tabs become rows of one table, and the two without, one of them empty,
  // become the two divs. Two tabs in a row make a single step to the next column, so each row has
  // one cell of width 80.
  EXPECT_EQ(html.count("<tr>"), 3);
  EXPECT_EQ(html.count("<td width=80>"), 3);
  EXPECT_TRUE(html.contains("/GetInfo</span></td><td><span style='white-space:pre'>- Info."));
  EXPECT_TRUE(
      html.contains("<td width=80><span style='white-space:pre'></span></td><td><span "
                    "style='white-space:pre'>  More."));
  EXPECT_EQ(html.count("<div>"), 2);
  EXPECT_EQ(qtgui::BoxText("#025\r\nText"), "#025\nText");
}

TEST(QtDialogs, ErrorAndMessageBoxes) {
  bool checked = false;
  WhenModal([&] {
    auto* box = TopLevel<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(),
              "#025\nHardware communication failure.  Check serial cable and power supply.");
    checked = true;
    box->accept();
  });
  theGui->ShowErrorDialog(
      "#025\r\nHardware communication failure.  Check serial cable and power supply.");
  EXPECT_TRUE(checked);
  // The flag is used twice, so it is cleared; otherwise the first box would vouch for the second.
  checked = false;
  WhenModal([&] {
    auto* box = TopLevel<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Downloader");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->text(), "Download successful!");
    checked = true;
    box->accept();
  });
  // The plain message box takes its title from here, while the error box above is headed "Error"
  // whatever the title is.
  theGui->SetTitle("Downloader");
  theGui->ShowMessageBox("Download successful!");
  EXPECT_TRUE(checked);
}

TEST(QtEvents, WaitEndsWhenAnotherThreadPostsWork) {
  MainThreadInbox inbox;
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    // The delay gives the main thread time to be waiting already, so that the post has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inbox.Post([&] { ran = true; });
  });
  while (inbox.Empty()) theGui->WaitForMessages(inbox);
  poster.join();
  // Posting only queues the work: it runs here, on the main thread, and the result is the number
  // of actions run.
  EXPECT_EQ(inbox.RunPending(), 1);
  EXPECT_TRUE(ran);
  inbox.SetWakeHook(nullptr);
}

TEST(QtEvents, GridTextWidthIsTheFontsOwn) {
  const QFontMetrics metrics(theGui->WindowFont());
  EXPECT_EQ(theGui->GridTextWidth("No Quorvatrine Found"),
            metrics.horizontalAdvance("No Quorvatrine Found"));
  // In a proportional font M is wider than i, so a width reckoned from the number of characters
  // would fail here.
  EXPECT_GT(theGui->GridTextWidth("MMMM"), theGui->GridTextWidth("iiii"));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Qt reads this when the application object is made, so it must be set before QtGui is
  // constructed. It also overrides a platform chosen in the environment, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QtGui gui;
  // The object lives on main's stack until RUN_ALL_TESTS has returned, so the pointer holds for
  // the whole run.
  theGui = &gui;
  return RUN_ALL_TESTS();
}
