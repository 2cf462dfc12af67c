// The terminal presentation on a text canvas: what each window looks like, how it is
// redrawn, and how typed answers are read.
#include "toolkit/terminal/terminal_gui.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/info_window.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "run/arguments.h"
#include "state/program.h"
#include "support/fake_clock.h"
#include "support/form_fixture.h"
#include "support/scripted_port.h"
#include "support/text_canvas.h"
#include "toolkit/terminal/terminal_screens.h"

using namespace testing_support;

namespace {

struct Row {
  std::string device, version, loopback, echo;
  int model;
};

// The terminal presentation over a canvas, with a clock the test moves.
class TerminalTest : public testing::Test {
 protected:
  explicit TerminalTest(bool styled = true)
      : canvas_(80, styled),
        gui_(
            canvas_, [this] { return now_; }, [this](const std::string& f) { return Exists(f); }) {}

  bool Exists(const std::string& f) const {
    for (const auto& e : existing_)
      if (e == f) return true;
    return false;
  }
  TProgressForm& Form() { return form_; }

  // A download run's first steps: the window opens, the scan fills the rows.
  void OpenAndScan(const std::vector<Row>& rows) {
    Form().Open(true, "");
    Form().ScanStarted();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      Form().SetCell(1, r, rows[i].device);
      Form().SetCell(2, r, rows[i].version);
      Form().SetCell(3, r, rows[i].loopback);
      Form().SetCell(4, r, rows[i].echo);
      Form().SetCell(5, r, std::to_string(rows[i].model));
      Form().Repaint();
    }
    Form().ScanEnded();
  }
  // The transmit indicator beside the target, as the download run places it.
  void MarkTarget(int target) {
    Form().ShowTXStatusBeside(target + 1);
    Form().Repaint();
  }
  std::string Line(const std::string& part) const {
    const int r = canvas_.RowOf(part);
    return r < 0 ? "" : canvas_.Lines()[static_cast<std::size_t>(r)];
  }
  void ExpectReadable() {
    EXPECT_FALSE(canvas_.overflow) << canvas_.Text();
    EXPECT_FALSE(canvas_.movedAboveTop) << canvas_.Text();
    EXPECT_TRUE(canvas_.unknownSequences.empty()) << canvas_.unknownSequences.front();
  }

  TextCanvas canvas_;
  std::uint32_t now_ = 1000;
  std::vector<std::string> existing_;
  TerminalGui gui_;
  ScriptedDriver driver_;
  FakeClock clock_;
  Program program_{gui_, gui_, driver_, clock_};
  TProgressForm form_{gui_, gui_, program_.PortList, program_.ObjectImage, clock_};
};

class PlainTerminalTest : public TerminalTest {
 protected:
  PlainTerminalTest() : TerminalTest(false) {}
};

const std::vector<Row> kScan = {{"Quorvatrine C", "v1.1", "No", "Yes", 3},
                                {"invalid port", "", "", "", 0},
                                {"Quorvatrine C", "v1.1", "No", "Yes", 3},
                                {"can't open port; in use", "", "", "", 0}};

TEST_F(TerminalTest, GridFillsRowByRowAndShowsScanningWhileTheScanRuns) {
  program_.ObjectImage = Image(3, {3});
  Form().Open(true, "");
  Form().ScanningTextVisible = true;
  Form().Repaint();
  EXPECT_EQ(Line("Port Status:"), "Port Status:  Scanning...");
  Form().SetCell(1, 2, "invalid port");
  Form().SetCell(5, 2, "0");
  Form().Repaint();
  // The window is drawn over itself: one copy on the canvas, the new row filled in.
  EXPECT_EQ(canvas_.Text(),
            "Download Progress\n"
            "Port Status:  Scanning...\n"
            "    +--------+----------------------+----------+-----------+-------+\n"
            "    | Port:  | Device Type:         | Version: | Loopback: | Echo: |\n"
            "    +--------+----------------------+----------+-----------+-------+\n"
            "    | COM1:  |                      |          |           |       |\n"
            "    | COM2:  | invalid port         |          |           |       |\n"
            "    | COM3:  |                      |          |           |       |\n"
            "    | COM4:  |                      |          |           |       |\n"
            "    +--------+----------------------+----------+-----------+-------+\n"
            "DownloadStatus:\n"
            "    Firmware Slot 0  [........................................]   0%\n");
  EXPECT_FALSE(canvas_.cursorVisible);
  EXPECT_FALSE(canvas_.echo);
  ExpectReadable();
}

TEST_F(TerminalTest, TransmitMarkStandsBesideTheTargetRow) {
  program_.ObjectImage = Image(3, {3});
  OpenAndScan(kScan);
  MarkTarget(2);
  // The device column widens for the longest text, "can't open port; in use".
  EXPECT_EQ(Line("COM3:"),
            " *  | COM3:  | Quorvatrine C           | v1.1     | No        | Yes   |");
  EXPECT_EQ(Line("COM1:"),
            "    | COM1:  | Quorvatrine C           | v1.1     | No        | Yes   |");
  EXPECT_EQ(Line("COM4:"),
            "    | COM4:  | can't open port; in use |          |           |       |");
  EXPECT_EQ(Line("Port Status:"), "Port Status:");
  ExpectReadable();
}

// The end of the scan repaints: a box that follows (nothing found, a port in use) stands
// under the filled grid without the scan's caption, and the window closing after the box
// does not draw it a second time.
TEST_F(TerminalTest, TheEndOfTheScanRepaintsBeforeABoxOpens) {
  program_.ObjectImage = Image(3, {3});
  OpenAndScan(kScan);
  gui_.ShowErrorDialog("023-No Quorvatrine C found.");
  Form().Close();
  const std::string text = canvas_.Text();
  EXPECT_EQ(text.find("Scanning..."), std::string::npos) << text;
  EXPECT_EQ(text.find("Download Progress"), text.rfind("Download Progress")) << text;
  EXPECT_LT(text.find("can't open port; in use"), text.find("023-No Quorvatrine C found.")) << text;
  ExpectReadable();
}

TEST_F(TerminalTest, BarsShowEachSlotsPercentage) {
  program_.ObjectImage = Image(3, {3, 1, 2});
  OpenAndScan(kScan);
  MarkTarget(0);
  const std::string none(40, '.'), full(40, '#');
  auto bar = [](int marks) {
    return "[" + std::string(static_cast<std::size_t>(marks), '#') +
           std::string(static_cast<std::size_t>(40 - marks), '.') + "]";
  };
  EXPECT_EQ(Line("Firmware Slot 0"), "    Firmware Slot 0  " + bar(0) + "   0%");
  const std::vector<std::string> shown = {"  33%", "  66%", " 100%"};
  const std::vector<int> marks = {13, 26, 40};
  for (std::size_t step = 0; step < 3; ++step) {
    now_ += TerminalGui::kRedrawIntervalMs;
    Form().StepIt(0);
    EXPECT_EQ(Line("Firmware Slot 0"), "    Firmware Slot 0  " + bar(marks[step]) + shown[step]);
  }
  now_ += TerminalGui::kRedrawIntervalMs;
  Form().StepIt(2);
  EXPECT_EQ(Line("Firmware Slot 1"), "    Firmware Slot 1  " + bar(0) + "   0%");
  EXPECT_EQ(Line("Firmware Slot 2"), "    Firmware Slot 2  " + bar(20) + "  50%");
  ExpectReadable();
}

TEST_F(TerminalTest, RedrawsWaitTheIntervalButTheLastStepIsAlwaysDrawn) {
  program_.ObjectImage = Image(3, {4});
  OpenAndScan(kScan);
  MarkTarget(0);
  Form().StepIt(0);  // 25 %, within the interval of the last draw: held back
  EXPECT_NE(Line("Firmware Slot 0").find("  0%"), std::string::npos);
  Form().ToggleTXStatus();
  Form().StepIt(0);  // 50 %, still held back
  EXPECT_NE(Line("Firmware Slot 0").find("  0%"), std::string::npos);
  now_ += TerminalGui::kRedrawIntervalMs;
  Form().StepIt(0);  // 75 %: the interval is over
  EXPECT_NE(Line("Firmware Slot 0").find(" 75%"), std::string::npos);
  const std::size_t before = canvas_.bytesWritten;
  Form().StepIt(0);  // 100 % at once: the last step
  EXPECT_NE(Line("Firmware Slot 0").find("100%"), std::string::npos);
  // Only the changed line is written again.
  EXPECT_LT(canvas_.bytesWritten - before, 200u);
  // A held-back state is drawn before anything else appears below the window.
  Form().StepIt(0);
  Form().ToggleTXStatus();
  gui_.ShowErrorDialog(ErrorDialogText("024-EEPROM verify failure."));
  EXPECT_TRUE(canvas_.cursorVisible) << "a prompt shows the cursor";
  ExpectReadable();
}

TEST_F(TerminalTest, ChoiceNumbersTheRowsThatMayBeChosenAndDimsTheOthers) {
  program_.ObjectImage = Image(3, {3});
  OpenAndScan(kScan);
  Form().SetCell(6, 1, "+");
  Form().SetCell(6, 3, "+");
  Form().Close();
  canvas_.answers = {"2"};
  const int result = Form().Open(false,
                                 "There is more than one device connected to your "
                                 "computer. Please click on the desired unit from the "
                                 "list below and click the download button.");
  EXPECT_EQ(result, kModalRetry);
  EXPECT_EQ(Form().Selection().top, 3);
  const int com1 = canvas_.RowOf("[1] | COM1:");
  const int com2 = canvas_.RowOf("    | COM2:  | invalid port", com1);
  const int com3 = canvas_.RowOf("[2] | COM3:");
  ASSERT_GE(com1, 0) << canvas_.Text();
  ASSERT_GT(com2, com1);
  ASSERT_GT(com3, com2);
  EXPECT_FALSE(canvas_.Dim(com1, 8));
  EXPECT_TRUE(canvas_.Dim(com2, 8));
  EXPECT_FALSE(canvas_.Dim(com3, 8));
  EXPECT_TRUE(canvas_.Dim(canvas_.RowOf("| COM4:", com3), 8));
  EXPECT_EQ(Line("/!\\"),
            "/!\\ There is more than one device connected to your computer. Please click on");
  // The window's words are kept; one line below them says how to answer here.
  const int message = canvas_.RowOf("/!\\");
  EXPECT_EQ(canvas_.Lines()[static_cast<std::size_t>(message) + 1],
            "    the desired unit from the list below and click the download button.");
  EXPECT_EQ(canvas_.Lines()[static_cast<std::size_t>(message) + 2],
            "    Here, type the number in [ ] before the desired unit and press Enter.");
  EXPECT_EQ(canvas_.prompts.back(), "Download to unit [1-2], or q to cancel:");
  ExpectReadable();
}

TEST_F(TerminalTest, ChoiceAnswers) {
  struct Case {
    std::vector<std::string> typed;
    int result;
    int row;   // the selected grid row after a confirmed choice
    int asks;  // prompts shown
  };
  const std::vector<Case> cases = {
      {{"1"}, kModalRetry, 1, 1},          {{" 2 "}, kModalRetry, 3, 1},
      {{"q"}, kModalCancel, -1, 1},        {{"Q"}, kModalCancel, -1, 1},
      {{}, kModalCancel, -1, 1},           {{"3", "0", "1"}, kModalRetry, 1, 3},
      {{"", "x", "2"}, kModalRetry, 3, 3}, {{"9", "-1"}, kModalCancel, -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    canvas_ = TextCanvas(80, true);
    program_.ObjectImage = Image(3, {3});
    OpenAndScan(kScan);
    Form().SetCell(6, 1, "+");
    Form().SetCell(6, 3, "+");
    Form().Close();
    canvas_.answers.assign(c.typed.begin(), c.typed.end());
    EXPECT_EQ(Form().Open(false, "Choose."), c.result);
    if (c.result == kModalRetry) {
      EXPECT_EQ(Form().Selection().top, c.row);
    }
    EXPECT_EQ(canvas_.reads, c.asks);
    EXPECT_EQ(canvas_.discards, c.asks) << "typed-ahead keys never answer a prompt";
    if (c.asks > 1) {
      EXPECT_GE(canvas_.RowOf("Type a number from 1 to 2, or q."), 0);
    }
  }
}

TEST_F(TerminalTest, InformationBlockAndItsAnswers) {
  InfoWindowContent content;
  content.company = "Acme";
  content.product = "Widget";
  content.firmware = "FW 2";
  content.checksum = "65535";
  content.compileDate = "Monday, March 4, 2024, 01:05 pm";
  content.message = "First line\r\nSecond line";
  canvas_.answers = {"y"};
  EXPECT_EQ(gui_.ShowInfoWindow(content), kModalOk);
  auto boxed = [](const std::string& text) {
    return "| " + text + std::string(76 - text.size(), ' ') + " |\n";
  };
  EXPECT_EQ(canvas_.Text(), "+- Acme - Widget Loader v1.6 " + std::string(50, '-') + "+\n" +
                                boxed("Product:       Widget") + boxed("Firmware:      FW 2") +
                                boxed("Checksum:      65535") +
                                boxed("Compile Date:  Monday, March 4, 2024, 01:05 pm") +
                                boxed("Notes:") + boxed("  First line") + boxed("  Second line") +
                                "+" + std::string(78, '-') + "+\n" + "Download? [y/N] y\n");

  struct Case {
    std::vector<std::string> typed;
    int result;
  };
  const std::vector<Case> cases = {
      {{"y"}, kModalOk},    {{"Y"}, kModalOk},  {{"yes"}, kModalOk},      {{"n"}, kModalCancel},
      {{""}, kModalCancel}, {{}, kModalCancel}, {{"maybe"}, kModalCancel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    canvas_ = TextCanvas(80, true);
    canvas_.answers.assign(c.typed.begin(), c.typed.end());
    EXPECT_EQ(gui_.ShowInfoWindow(content), c.result);
    EXPECT_EQ(canvas_.prompts, std::vector<std::string>{"Download? [y/N]"});
    ExpectReadable();
  }
}

TEST_F(TerminalTest, InformationBlockKeepsLongAndHostileTextsInsideTheFrame) {
  InfoWindowContent content;
  content.company = std::string(120, 'T');
  content.product = std::string(50, 'P');
  content.firmware = "bad\x1b[2Jtext\a";
  content.message = std::string(200, 'x') + " " + std::string(30, 'y');
  canvas_.answers = {"n"};
  gui_.ShowInfoWindow(content);
  for (const std::string& line : canvas_.Lines()) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_GE(canvas_.RowOf("bad?[2Jtext?"), 0) << canvas_.Text();
  EXPECT_EQ(canvas_.bells, 0);
  ExpectReadable();
}

TEST_F(TerminalTest, OpenPromptAppliesTheDefaultExtension) {
  OpenDialogRequest request;
  request.title = "Open Object File";
  request.initialDirectory = "/opt/tool";
  existing_ = {"/opt/tool/prog", "/opt/tool/both", "/opt/tool/both.obj"};
  struct Case {
    std::vector<std::string> typed;
    bool chosen;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{"prog"}, true, "/opt/tool/prog"},        // exists without extension: as typed
      {{"other"}, true, "/opt/tool/other.obj"},  // does not: the default extension
      {{"both"}, true, "/opt/tool/both"},
      {{"x.bin"}, true, "/opt/tool/x.bin"},          // an extension of its own stays
      {{"/srv/a/p"}, true, "/srv/a/p.obj"},          // absolute names stay where they are
      {{"sub.d/p"}, true, "/opt/tool/sub.d/p.obj"},  // a full stop in a folder is none
      {{"  prog  "}, true, "/opt/tool/prog"},
      {{""}, false, ""},
      {{"   "}, false, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    canvas_ = TextCanvas(80, true);
    canvas_.answers.assign(c.typed.begin(), c.typed.end());
    std::string chosen = "unchanged";
    EXPECT_EQ(gui_.ShowOpenDialog(request, chosen), c.chosen);
    EXPECT_EQ(chosen, c.chosen ? c.path : "unchanged");
    EXPECT_EQ(canvas_.Lines().front(), "Open Object File");
    EXPECT_EQ(canvas_.prompts, std::vector<std::string>{"File name:"});
  }
}

// Where the working directory comes first, a typed relative name not found there is
// looked for beside the executable, as a name on the command line is.
TEST_F(TerminalTest, OpenPromptLooksBesideTheExecutableNext) {
  OpenDialogRequest request;
  request.title = "Open Object File";
  request.initialDirectory = "/home/u/work";
  request.nextDirectory = "/opt/tool/";
  existing_ = {"/home/u/work/here.obj", "/opt/tool/here.obj", "/opt/tool/there.obj",
               "/opt/tool/bare", "/srv/x.obj"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"here", "/home/u/work/here.obj"},  // the working directory wins
      {"there", "/opt/tool/there.obj"},
      {"bare", "/opt/tool/bare"},
      {"there.obj", "/opt/tool/there.obj"},
      {"nowhere", "/home/u/work/nowhere.obj"},  // found nowhere: the dialog's folder
      {"/srv/x", "/srv/x.obj"},
      {"/srv/there", "/srv/there.obj"},  // an absolute name is looked up nowhere else
  };
  for (const auto& [typed, path] : cases) {
    SCOPED_TRACE(typed);
    canvas_ = TextCanvas(80, true);
    canvas_.answers = {typed};
    std::string chosen;
    EXPECT_TRUE(gui_.ShowOpenDialog(request, chosen));
    EXPECT_EQ(chosen, path);
  }
}

TEST_F(TerminalTest, ErrorDialogRingsFramesItsTextAndWaitsForEnter) {
  const std::string company(50, 'C');
  report::Reporter(program_).Report(report::Status::kVersionWithCompany, {company});
  EXPECT_EQ(canvas_.bells, 1);
  EXPECT_EQ(canvas_.Lines()[0], "+- Error " + std::string(70, '-') + "+");
  EXPECT_EQ(canvas_.Lines()[1], "| #021" + std::string(73, ' ') + "|");
  EXPECT_EQ(canvas_.Lines()[2],
            "| Can not download to this version of the device.  Contact                     |");
  EXPECT_EQ(canvas_.prompts, std::vector<std::string>{"Press Enter to continue."});
  ExpectReadable();
  gui_.Beep(0);
  EXPECT_EQ(canvas_.bells, 1) << "only the exclamation sound rings";
}

TEST_F(TerminalTest, HelpBoxWrapsUnderItsColumns) {
  canvas_.answers = {""};
  gui_.ShowMessageBox(HelpText("downloader"));
  const std::vector<std::string> lines = canvas_.Lines();
  EXPECT_EQ(lines[0], "+- Downloader " + std::string(65, '-') + "+");
  EXPECT_EQ(lines[2], "| " + std::string(76, '_') + " |") << "the rule fills the box";
  const int com = canvas_.RowOf("/Com#           - Specifies COM port");
  ASSERT_GE(com, 0) << canvas_.Text();
  // The continuation starts under the description's text, not under the switch nor
  // under its dash.
  EXPECT_EQ(lines[static_cast<std::size_t>(com) + 1].substr(0, 22), "|                   va");
  // Every line of the entries that does not name a switch goes on in that column, and a
  // sentence the text breaks over two of its lines is wrapped as one.
  const int first = canvas_.RowOf("object_file     - ");
  ASSERT_GE(first, 0) << canvas_.Text();
  for (std::size_t i = static_cast<std::size_t>(first); i + 1 < lines.size(); ++i) {
    if (lines[i][2] != ' ') continue;
    EXPECT_EQ(lines[i].find_first_not_of(' ', 1), 20u) << lines[i] << "\n" << canvas_.Text();
  }
  EXPECT_GE(canvas_.RowOf("download-percentage-complete status updates"), 0) << canvas_.Text();
  EXPECT_EQ(canvas_.prompts, std::vector<std::string>{"Press Enter to continue."});
  ExpectReadable();
}

// What comes before a prompt stays on an 80x24 screen with the prompt: a longer text
// comes a screenful at a time, each page followed by a "more" prompt that gives way to
// the next page; q there skips to the end.
TEST_F(TerminalTest, TextLongerThanTheScreenIsPaged) {
  constexpr int kRows = 24;
  const std::string more = "-- More: Enter, or q to skip to the end --";
  InfoWindowContent tall;
  tall.company = "Acme";
  tall.product = "Quorvatrine C";
  for (int i = 1; i <= 40; ++i) tall.message += "Note " + std::to_string(i) + "\r\n";
  struct Case {
    std::string name;
    std::function<void()> show;
    std::deque<std::string> answers;
    std::vector<std::string> prompts;
    std::string lastLine;  // "" : the text was skipped before its end
  };
  const std::string enter = "Press Enter to continue.";
  const std::vector<Case> cases = {
      {"help",
       [&] { gui_.ShowMessageBox(HelpText("downloader")); },
       {"", ""},
       {more, enter},
       "+" + std::string(78, '-') + "+"},
      {"tall info",
       [&] { gui_.ShowInfoWindow(tall); },
       {"", "", "n"},
       {more, more, "Download? [y/N]"},
       "+" + std::string(78, '-') + "+"},
      {"skipped", [&] { gui_.ShowInfoWindow(tall); }, {"q", "n"}, {more, "Download? [y/N]"}, ""},
      {"fits",
       [&] { gui_.ShowErrorDialog("#024\r\nEEPROM verify failure."); },
       {""},
       {enter},
       "+" + std::string(78, '-') + "+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_ = TextCanvas(80, true);
    canvas_.rows = kRows;
    canvas_.answers = c.answers;
    c.show();
    EXPECT_EQ(canvas_.prompts, c.prompts) << canvas_.Text();
    // Each page and its prompt fill at most one screen.
    int top = 0;
    for (int row : canvas_.promptRows) {
      EXPECT_LE(row - top + 1, kRows) << canvas_.Text();
      top = row;
    }
    // The more prompts have made way: the text reads on without them.
    EXPECT_EQ(canvas_.RowOf("-- More"), -1) << canvas_.Text();
    const std::vector<std::string> lines = canvas_.Lines();
    ASSERT_GE(lines.size(), 2u);
    if (!c.lastLine.empty()) {
      EXPECT_EQ(lines[lines.size() - 2], c.lastLine);
    }
    ExpectReadable();
  }
  // The first page shows the information block's head.
  canvas_ = TextCanvas(80, true);
  canvas_.rows = kRows;
  canvas_.answers = {"q", "y"};
  EXPECT_EQ(gui_.ShowInfoWindow(tall), kModalOk);
  EXPECT_EQ(canvas_.RowOf("| Product:       Quorvatrine C"), 1);
  EXPECT_EQ(canvas_.RowOf("Note 40"), -1) << "skipped";
}

// A text that fits with its prompt is not paged, to the last line.
TEST_F(TerminalTest, TextThatFitsIsNotPaged) {
  for (int rows : {22, 23}) {
    SCOPED_TRACE(rows);
    // An error box of rows - 1 lines: a frame, the code and the message lines.
    std::string text = "#024";
    for (int i = 0; i < rows - 4; ++i) text += "\r\nline " + std::to_string(i);
    canvas_ = TextCanvas(80, true);
    canvas_.rows = rows;
    canvas_.answers = {""};
    gui_.ShowErrorDialog(text);
    EXPECT_EQ(canvas_.prompts, std::vector<std::string>{"Press Enter to continue."});
    EXPECT_EQ(canvas_.promptRows.front(), rows - 1);
  }
  canvas_ = TextCanvas(80, true);
  canvas_.rows = 22;
  canvas_.answers = {"", ""};
  gui_.ShowErrorDialog(
      "#024\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12"
      "\r\n13\r\n14\r\n15\r\n16\r\n17\r\n18\r\n19");
  EXPECT_EQ(canvas_.prompts.size(), 2u) << "one line more than fits: a second page";
}

TEST_F(PlainTerminalTest, PlainTextIsWrittenOnceAndNeverRedrawn) {
  program_.ObjectImage = Image(3, {4, 2});
  OpenAndScan(kScan);
  MarkTarget(2);
  for (int i = 0; i < 4; ++i) Form().StepIt(0);
  Form().StepIt(1);
  gui_.ShowErrorDialog("#025\r\nHardware communication failure.");
  Form().Close();
  EXPECT_EQ(canvas_.Text(),
            "Download Progress\n"
            "Scanning...\n"
            "Port Status:\n"
            "    +--------+-------------------------+----------+-----------+-------+\n"
            "    | Port:  | Device Type:            | Version: | Loopback: | Echo: |\n"
            "    +--------+-------------------------+----------+-----------+-------+\n"
            "    | COM1:  | Quorvatrine C           | v1.1     | No        | Yes   |\n"
            "    | COM2:  | invalid port            |          |           |       |\n"
            " *  | COM3:  | Quorvatrine C           | v1.1     | No        | Yes   |\n"
            "    | COM4:  | can't open port; in use |          |           |       |\n"
            "    +--------+-------------------------+----------+-----------+-------+\n"
            "DownloadStatus:\n"
            "    Firmware Slot 0  [########################################] 100%\n"
            "    Firmware Slot 1  [####################....................]  50%\n"
            "+- Error ----------------------------------------------------------------------+\n"
            "| #025                                                                         |\n"
            "| Hardware communication failure.                                              |\n"
            "+------------------------------------------------------------------------------+\n"
            "Press Enter to continue.\n");
  EXPECT_TRUE(canvas_.unknownSequences.empty()) << canvas_.unknownSequences.front();
  EXPECT_FALSE(canvas_.overflow);
  EXPECT_TRUE(canvas_.echo) << "the echo is back once the window has closed";
}

TEST_F(PlainTerminalTest, ChoiceWithoutAttributesStillNumbersTheRows) {
  program_.ObjectImage = Image(3, {3});
  OpenAndScan(kScan);
  Form().SetCell(6, 3, "+");
  Form().SetCell(6, 4, "+");
  Form().Close();
  canvas_.answers = {"2"};
  EXPECT_EQ(Form().Open(false, "Choose."), kModalRetry);
  EXPECT_EQ(Form().Selection().top, 4);
  EXPECT_GE(canvas_.RowOf("[1] | COM3:"), 0) << canvas_.Text();
  EXPECT_GE(canvas_.RowOf("[2] | COM4:"), 0);
  EXPECT_TRUE(canvas_.unknownSequences.empty());
}

// Standard output on the same terminal: the status lines come between, so the window
// is written once, with its attributes, and never drawn over.
TEST_F(TerminalTest, NothingIsDrawnOverWhereTheStatusLinesAppearToo) {
  canvas_.showsStatusLines = true;
  program_.ObjectImage = Image(3, {2});
  OpenAndScan(kScan);
  MarkTarget(0);
  Form().StepIt(0);
  Form().StepIt(0);
  Form().Close();
  EXPECT_EQ(canvas_.cursorUps, 0);
  EXPECT_EQ(Line("Firmware Slot 0"), "    Firmware Slot 0  [" + std::string(40, '#') + "] 100%");
  EXPECT_EQ(canvas_.RowOf("Download Progress", canvas_.RowOf("Download Progress") + 1), -1);
  EXPECT_TRUE(canvas_.cursorVisible);
}

TEST_F(TerminalTest, ANarrowTerminalGetsTheWindowWrittenOnce) {
  canvas_ = TextCanvas(60, true);
  program_.ObjectImage = Image(3, {2});
  OpenAndScan(kScan);
  Form().StepIt(0);
  Form().StepIt(0);
  Form().Close();
  EXPECT_EQ(canvas_.cursorUps, 0);
  canvas_.answers = {""};
  gui_.ShowErrorDialog(
      "#025\r\nHardware communication failure.  Check serial cable and power supply.");
  EXPECT_EQ(canvas_.Lines()[static_cast<std::size_t>(canvas_.RowOf("+- Error"))].size(), 60u);
}

// The window shows six ports at a time; the choice lists every one, since each may need
// its number.
TEST_F(TerminalTest, MorePortsThanTheWindowShows) {
  program_.PortList = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM12"};
  program_.ObjectImage = Image(3, {1});
  std::vector<Row> rows(8, Row{"invalid port", "", "", "", 0});
  rows[7] = Row{"Quorvatrine C", "v1.1", "No", "Yes", 3};
  rows[0] = rows[7];
  OpenAndScan(rows);
  Form().SetTopRow(3);
  MarkTarget(7);
  EXPECT_EQ(canvas_.RowOf("COM2:"), -1);
  EXPECT_EQ(Line("COM12:").substr(0, 12), " *  | COM12:");
  EXPECT_EQ(Line("rows "), "    rows 3-8 of 8");
  Form().SetCell(6, 1, "+");
  Form().SetCell(6, 8, "+");
  Form().Close();
  canvas_.answers = {"2"};
  EXPECT_EQ(Form().Open(false, "Choose."), kModalRetry);
  EXPECT_EQ(Form().Selection().top, 8);
  const int choice = canvas_.RowOf("Choose.");
  EXPECT_GT(canvas_.RowOf("| COM2:", choice), choice);
  EXPECT_GT(canvas_.RowOf("[2] | COM12:", choice), choice);
  ExpectReadable();
}

// A typed number stands for a click on its row: the window's rules decide.
TEST_F(TerminalTest, ARowIsTakenOnlyWhereTheWindowAllowsIt) {
  program_.ObjectImage = Image(3, {1});
  OpenAndScan(kScan);
  Form().SetCell(6, 3, "+");
  Form().EMessageVisible = true;
  EXPECT_FALSE(Form().ChooseRow(2));
  EXPECT_FALSE(Form().DownloadButtonEnabled);
  EXPECT_TRUE(Form().ChooseRow(3));
  EXPECT_EQ(Form().Selection().top, 3);
  EXPECT_TRUE(Form().DownloadButtonEnabled);
  Form().EMessageVisible = false;  // outside the choice nothing may be selected
  Form().ClearSelection();
  EXPECT_FALSE(Form().ChooseRow(3));
  EXPECT_FALSE(Form().DownloadButtonEnabled);
}

TEST(TerminalScreens, WrapText) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", 10, {""}},
      {"one two three", 7, {"one two", "three"}},
      {"a\r\nb\nc", 10, {"a", "b", "c"}},
      {"x\tyy zz ww vv", 16, {"x       yy zz ww", "        vv"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"-------", 4, {"----"}},
      // A help entry: continuations under its description, past the "- ".
      {"/Com#\t\t- Specifies the port.  # is a number.",
       40,
       {"/Com#           - Specifies the port.  #", "                  is a number."}},
      // The entry's sentence goes on on the next tabbed line: one paragraph; a new
      // sentence keeps its own line, under the description.
      {"/Pipe\t\t- Start up the master and\r\n\t\t  open pipes for it.\r\n\t\t  Remains open.",
       36,
       {"/Pipe           - Start up the", "                  master and open",
        "                  pipes for it.", "                  Remains open."}},
      {"x\t  y.\r\n\t  z.", 20, {"x         y.", "          z."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(terminal::WrapText(c.text, c.width), c.lines);
  }
}

}  // namespace
