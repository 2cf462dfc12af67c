// The tool in a real terminal (a tmux pane) where no window system is reached: the
// information prompt, the progress window, the choice between two modules and the open
// prompt, answered with keys as a person types them; standard output, redirected to a
// file, holds the status lines alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image/image_check.h"
#include "image_builder.h"
#include "support/process.h"
#include "support/sim_bench.h"
#include "support/tmux_pane.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Packets = std::vector<std::vector<std::uint8_t>>;

// Splits on newlines: "a\n\nb" gives "a", "", "b", while a final newline adds no empty entry, so
// "a\n" gives just "a". Empty text gives an empty vector, so a caller needs some text on the
// screen before it may call front().
std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < screen.size()) {
    // With no newline left, find returns npos and min turns it into the text's size; the
    // unterminated last line is kept whole, and at becomes size + 1, which ends the loop.
    const std::size_t end = std::min(screen.find('\n', at), screen.size());
    lines.push_back(screen.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Matches part anywhere in a line but returns the whole line, so a comparison with it also checks
// what stands before and after. With last set the lowest match wins, otherwise the topmost. No
// match gives "", which the tests use to show that a text is absent or present.
std::string LineWith(const std::string& screen, const std::string& part, bool last = false) {
  std::string found;
  for (const std::string& line : Lines(screen)) {
    if (line.find(part) == std::string::npos) continue;
    found = line;
    if (!last) break;
  }
  return found;
}

std::string PortLine(const std::string& port, bool module) {
  return module
             ? Inf("111-PORT=" + port + " DEVICE=Quorvatrine C VERSION=v1.1 LOOPBACK=No ECHO=Yes")
             : Inf("111-PORT=" + port + " DEVICE=invalid port VERSION=n/a LOOPBACK=n/a ECHO=n/a");
}

// A line of a box as wide as the pane.
std::string Boxed(const std::string& text) {
  // Two border characters and a space on each side of 76 make 80 columns: "Notes:" has 6
  // characters and gets 70 spaces. The text may be at most 76 long, as the subtraction is unsigned
  // and would wrap around.
  return "| " + text + std::string(76 - text.size(), ' ') + " |";
}

const std::string kInfoPrompt = "Download? [y/N]";
const std::string kInterrupted =
    "028-Download interrupted.  The Quorvatrine C on COM1 is partly written and needs a new "
    "download.";
// The range is part of the text, so this matches a choice between exactly two modules.
const std::string kChoicePrompt = "Download to unit [1-2], or q to cancel:";
const std::string kPressEnter = "Press Enter to continue.";

// Each test gets a folder of its own with a copy of the tool and a two-slot image. The usual
// course is Start, then WaitFor and Keys in turn, then ExpectTerminalRestored, and after that the
// checks on the output file and on the packets the modules stored.
class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    tmux_ = FindTmux();
    // A skip in SetUp returns at once and keeps the test body from running, so no body sees an
    // empty plan_ or a missing image.
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed; the terminal runs need it";
    // Start changes into this folder and runs ./downloader, so the copy has to be there before a
    // pane is opened.
    fs::copy_file(DOWNLOADER_BIN, dir_.File("downloader"));
    plan_ = qv::ModelPlan(3, {3, 2});
    plan_.intro1 = "Notes for the person";
    // The line break opens the second part instead of closing the first: the two are expected to
    // be joined as they are and shown as two lines of notes.
    plan_.intro2 = "\r\nwho downloads.";
    const image::ObjectImage img = qv::BuildImage(plan_);
    checksum_ = image::FullImageCrc(img);
    dir_.Write("img.obj", img.bytes.data(), img.bytes.size());
  }

  // The tool in the pane, standard output to a file; afterwards the shell shows its exit
  // status and whether the terminal echoes again.
  std::unique_ptr<Pane> Start(const SimBench* bench, const std::string& args,
                              const std::string& env = "", const std::string& output = "> out.bin",
                              int rows = 50) {
    // The trap runs a no-op instead of ignoring SIGINT: an ignored signal would be inherited by
    // the tool, while a trapped one is back to its default there, so Ctrl+C reaches the tool and
    // the shell lives on to report. The [done] echo must come first, while $? is still the tool's
    // status. The stty output is cut into one word per line so that grep -x finds exactly "echo"
    // or "-echo". The final sleep keeps the pane open for reading.
    const std::string command =
        "trap : INT; cd '" + dir_.path() + "' && LC_ALL=C " + env + " DOWNLOADER_PORTS='" +
        (bench != nullptr ? bench->PortsDir() : dir_.path() + "/none") + "' ./downloader " + args +
        " " + output +
        "; echo \"[done $?]\"; echo \"[tty $(stty -a | tr ' ;' '\\n\\n' | grep -x -e "
        "echo "
        "-e -echo)]\"; exec sleep 600";
    // The width is left at the pane's default, which has to be 80 columns for the box lines the
    // tests expect.
    return std::make_unique<Pane>(tmux_, command, rows);
  }
  // Read after ExpectTerminalRestored, when the tool has ended and nothing more is written to the
  // file.
  std::string Out() { return ReadAll(dir_.File("out.bin")); }
  // Follows the current plan_, so it fits the image that was built from the plan last.
  Packets Expected(int slot) const {
    Packets out;
    for (const auto& p : plan_.slots[static_cast<std::size_t>(slot)])
      out.emplace_back(p.begin(), p.end());
    return out;
  }
  // The person's terminal is as it was: the tool has ended, the echo is on, the cursor shown.
  void ExpectTerminalRestored(Pane& pane, const std::string& status) {
    // The shell prints the [tty] line after the [done] line, so once it is seen both can be
    // checked on the same capture.
    const std::string screen = pane.WaitFor("[tty ");
    EXPECT_NE(screen.find("[done " + status + "]"), std::string::npos) << screen;
    // The closing bracket and the space matter: with echo off the line would read "[tty -echo]"
    // and not match.
    EXPECT_NE(screen.find("[tty echo]"), std::string::npos) << screen;
    // tmux gives 1 for this format while the cursor is visible.
    EXPECT_EQ(pane.Show("#{cursor_flag}"), "1\n");
  }

  std::string tmux_;
  TempDir dir_;
  qv::ImagePlan plan_;
  // The checksum of img.obj; the tests that change plan_ and write another image leave it as it
  // is.
  std::uint16_t checksum_ = 0;
};

TEST_F(Terminal, OneModuleAnsweredYesIsWatchedToTheEnd) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  auto pane = Start(&bench, "img.obj");
  std::string screen = pane->WaitFor(kInfoPrompt);
  // The title takes 36 columns, then 43 dashes and the corner make 80.
  EXPECT_EQ(LineWith(screen, "+- Acme"),
            "+- Acme - Quorvatrine C Loader v1.6 " + std::string(43, '-') + "+")
      << screen;
  for (const std::string& line : std::vector<std::string>{
           "Product:       Quorvatrine C", "Firmware:      Widget firmware 1.0",
           "Checksum:      " + std::to_string(checksum_),
           "Compile Date:  Wednesday, March 15, 2023, 12:00 pm", "Notes:", "  Notes for the person",
           "  who downloads."})
    EXPECT_EQ(LineWith(screen, "| " + line), Boxed(line));

  pane->Keys({"y", "Enter"});
  screen = pane->WaitFor(kPressEnter);
  // The bar has 40 cells, so 40 marks go with 100%.
  const std::string full(40, '#');
  EXPECT_EQ(LineWith(screen, "Firmware Slot 0", true), "    Firmware Slot 0  [" + full + "] 100%")
      << screen;
  EXPECT_EQ(LineWith(screen, "Firmware Slot 1", true), "    Firmware Slot 1  [" + full + "] 100%");
  // The star marks the unit that is downloaded to; with a single module it is set without a
  // question.
  EXPECT_EQ(LineWith(screen, "COM1:", true),
            " *  | COM1:  | Quorvatrine C        | v1.1     | No        | Yes   |");
  EXPECT_EQ(LineWith(screen, "Download successful!"),
            "| Download successful!" + std::string(57, ' ') + "|");
  // Here the caption is erased from the screen; on a terminal without cursor moves it stays, as
  // PlainTextWhereTheTerminalHasNoColours expects.
  EXPECT_EQ(LineWith(screen, "Scanning..."), "") << "the scan's caption is gone once it has ended";
  pane->Keys({"Enter"});
  ExpectTerminalRestored(*pane, "0");

  // No port was named on the command line, so four ports are reported although the bench has one.
  // The scan's lines are sorted before the comparison, hence the ports in ascending order.
  EXPECT_EQ(
      Visible(SortedScanLines(Out())),
      Visible(Evt("101-User selected download from information dialog.") + PortLine("COM1", true) +
              PortLine("COM2", false) + PortLine("COM3", false) + PortLine("COM4", false) +
              Evt("104-Downloading to COM1.") + Evt("044-Download successful!")));
  // The simulator is stopped before its records are read, so a single comparison is enough and no
  // polling is needed.
  bench.Stop();
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench.StoredPackets("COM1", s), Expected(s));
}

TEST_F(Terminal, ANumberChoosesBetweenTwoModules) {
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1"}, {"--no-timing"});
  auto pane = Start(&bench, "img.obj");
  pane->WaitFor(kInfoPrompt);
  pane->Keys({"y", "Enter"});
  std::string screen = pane->WaitFor(kChoicePrompt);
  // The warning keeps its wording for a mouse; the line that starts with "Here," tells the person
  // at a terminal what to type instead.
  EXPECT_EQ(LineWith(screen, "/!\\"),
            "/!\\ There is more than one device connected to your computer. Please click on");
  EXPECT_EQ(LineWith(screen, "    Here,"),
            "    Here, type the number in [ ] before the desired unit and press Enter.");
  EXPECT_EQ(LineWith(screen, "[1] | COM1:"),
            "[1] | COM1:  | Quorvatrine C        | v1.1     | No        | Yes   |");
  EXPECT_EQ(LineWith(screen, "[2] | COM2:"),
            "[2] | COM2:  | Quorvatrine C        | v1.1     | No        | Yes   |");
  // The rows that cannot be chosen are dim, those that can are not.
  const std::string styled = pane->Capture(true);
  // The styled capture keeps the escape sequences; ESC[2m is the one that switches to faint text.
  EXPECT_NE(LineWith(styled, "COM3:", true).find("\x1b[2m"), std::string::npos) << styled;
  EXPECT_EQ(LineWith(styled, "COM2:", true).find("\x1b[2m"), std::string::npos) << styled;

  // 7 lies outside 1 to 2, so the tool asks again. The first prompt is still on the screen, and
  // waiting for the prompt alone would match it at once; the wait therefore includes the hint
  // printed just before the new one.
  pane->Keys({"7", "Enter"});
  // Keys typed before a prompt appears are dropped, so the next answer waits for it.
  pane->WaitFor("Type a number from 1 to 2, or q.\n" + kChoicePrompt);
  pane->Keys({"2", "Enter"});
  screen = pane->WaitFor(kPressEnter);
  EXPECT_EQ(LineWith(screen, "COM2:", true),
            " *  | COM2:  | Quorvatrine C        | v1.1     | No        | Yes   |");
  pane->Keys({"Enter"});
  ExpectTerminalRestored(*pane, "0");

  // The rejected 7 leaves no trace here: one 103 line, for the answer that counted.
  EXPECT_EQ(
      Visible(SortedScanLines(Out())),
      Visible(Evt("101-User selected download from information dialog.") + PortLine("COM1", true) +
              PortLine("COM2", true) + PortLine("COM3", false) + PortLine("COM4", false) +
              Evt("102-Duplicate devices found.") + Evt("103-User selected device on COM2.") +
              Evt("104-Downloading to COM2.") + Evt("044-Download successful!")));
  bench.Stop();
  for (int s = 0; s < 2; ++s) EXPECT_EQ(bench.StoredPackets("COM2", s), Expected(s));
  EXPECT_FALSE(bench.HasRecord("COM1", 0)) << "the other module is left alone";
  EXPECT_FALSE(bench.HasRecord("COM1", 1));
}

// Cancelling is an ordinary end: status 0, a 033 line in place of 103 and 104, and no record on
// either module.
TEST_F(Terminal, QuitAtTheChoiceCancelsIt) {
  SimBench bench({"COM1=C@1.1", "COM2=C@1.1"}, {"--no-timing"});
  auto pane = Start(&bench, "img.obj");
  pane->WaitFor(kInfoPrompt);
  pane->Keys({"y", "Enter"});
  pane->WaitFor(kChoicePrompt);
  pane->Keys({"q", "Enter"});
  ExpectTerminalRestored(*pane, "0");
  EXPECT_EQ(
      Visible(SortedScanLines(Out())),
      Visible(Evt("101-User selected download from information dialog.") + PortLine("COM1", true) +
              PortLine("COM2", true) + PortLine("COM3", false) + PortLine("COM4", false) +
              Evt("102-Duplicate devices found.") + Evt("033-User cancelled device selection.")));
  bench.Stop();
  EXPECT_FALSE(bench.HasRecord("COM1", 0));
  EXPECT_FALSE(bench.HasRecord("COM2", 0));
}

// An empty answer takes the prompt's capital N. No bench is needed, since the run ends before the
// scan and the output holds no 111 line.
TEST_F(Terminal, EnterAtTheInformationPromptCancels) {
  auto pane = Start(nullptr, "img.obj");
  pane->WaitFor(kInfoPrompt);
  pane->Keys({"Enter"});
  ExpectTerminalRestored(*pane, "0");
  EXPECT_EQ(Visible(Out()), Visible(Evt("042-User cancelled information dialog.")));
}

TEST_F(Terminal, AnEmptyOpenPromptCancels) {
  auto pane = Start(nullptr, "");
  const std::string screen = pane->WaitFor("File name:");
  EXPECT_EQ(Lines(screen).front(), "Open Object File");
  // The prompt names the working directory, which the pane's command set with cd.
  EXPECT_EQ(LineWith(screen, "Folder:"), "Folder: " + dir_.path());
  pane->Keys({"Enter"});
  ExpectTerminalRestored(*pane, "0");
  EXPECT_EQ(Visible(Out()), Visible(Evt("041-User cancelled open-file dialog.")));
}

TEST_F(Terminal, TheOpenPromptAddsTheDefaultExtension) {
  auto pane = Start(nullptr, "");
  pane->WaitFor("File name:");
  // Only img.obj exists in the folder, so reaching the information prompt shows that the extension
  // was added and the image loaded.
  pane->Keys({"img", "Enter"});
  pane->WaitFor(kInfoPrompt);
  pane->Keys({"C-d"});  // end of input: the window's default, Cancel
  ExpectTerminalRestored(*pane, "0");
  EXPECT_EQ(Visible(Out()), Visible(Evt("042-User cancelled information dialog.")));
}

// On an 80x24 screen nothing the person must read scrolls away unseen: the help and an
// information block with a long intro come a screenful at a time, with a "more" prompt.
TEST_F(Terminal, LongTextsArePagedOnAnEightyByTwentyFourScreen) {
  const std::string more = "-- More: Enter, or q to skip to the end --";
  {
    auto pane = Start(nullptr, "--help", "", "> out.bin", 24);
    std::string screen = pane->WaitFor(more);
    // The box's top edge is still the first row of the screen, so nothing has scrolled off before
    // the person answers.
    EXPECT_EQ(Lines(pane->Screen()).front(), "+- Downloader " + std::string(65, '-') + "+");
    EXPECT_NE(screen.find("downloader  {/Com#}  {/NoInfo}  {object_file}  {> output_file}"),
              std::string::npos)
        << screen;
    pane->Keys({"Enter"});
    screen = pane->WaitFor(kPressEnter);
    EXPECT_NE(pane->Screen().find("/Help           - Displays this message."), std::string::npos);
    EXPECT_EQ(screen.find(more), std::string::npos) << "the prompt made way for the next page";
    pane->Keys({"Enter"});
    ExpectTerminalRestored(*pane, "0");
    // The help goes to the terminal, not to standard output, even when that is redirected.
    EXPECT_EQ(Out(), "");
  }
  {
    plan_.intro1.clear();
    plan_.intro2.clear();
    // Steps 1 to 20 go into the first part and 21 to 30 into the second. With the last step that
    // makes 31 lines of notes, more than 24 rows can hold, while the remainder fits on a second
    // page: one Enter leads to the question.
    for (int i = 1; i <= 30; ++i) {
      (i <= 20 ? plan_.intro1 : plan_.intro2) += "Step " + std::to_string(i) + "\r\n";
    }
    plan_.intro3 = "Last step.";
    const image::ObjectImage img = qv::BuildImage(plan_);
    dir_.Write("long.obj", img.bytes.data(), img.bytes.size());
    auto pane = Start(nullptr, "long.obj", "", "> out.bin", 24);
    pane->WaitFor(more);
    const std::vector<std::string> first = Lines(pane->Screen());
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[1], Boxed("Product:       Quorvatrine C"));
    // Index 23 is the 24th and last row: the first page fills the screen exactly, with its prompt
    // at the bottom.
    EXPECT_EQ(first[23], more);
    pane->Keys({"Enter"});
    std::string screen = pane->WaitFor(kInfoPrompt);
    EXPECT_NE(screen.find(Boxed("  Last step.")), std::string::npos) << screen;
    pane->Keys({"Enter"});
    ExpectTerminalRestored(*pane, "0");
    EXPECT_EQ(Visible(Out()), Visible(Evt("042-User cancelled information dialog.")));
  }
  {
    // q skips the rest of the notes and goes to the question.
    auto pane = Start(nullptr, "long.obj", "", "> out.bin", 24);
    pane->WaitFor(more);
    pane->Keys({"q", "Enter"});
    const std::string screen = pane->WaitFor(kInfoPrompt);
    EXPECT_EQ(screen.find("Last step."), std::string::npos) << screen;
    pane->Keys({"C-d"});
    ExpectTerminalRestored(*pane, "0");
    EXPECT_EQ(Visible(Out()), Visible(Evt("042-User cancelled information dialog.")));
  }
}

TEST_F(Terminal, CtrlCAtAPromptRestoresTheTerminal) {
  auto pane = Start(nullptr, "img.obj");
  pane->WaitFor(kInfoPrompt);
  pane->Keys({"C-c"});
  // 130 is 128 plus 2, the number of SIGINT. Unlike a cancel at the same prompt, this writes no
  // 042 line.
  ExpectTerminalRestored(*pane, "130");
  EXPECT_EQ(Out(), "");
}

// A module on a timed line: the download takes long enough to be broken off.
TEST_F(Terminal, CtrlCDuringTheRunRestoresTheTerminalAndGivesThePortBack) {
  plan_ = qv::ModelPlan(3, {128, 128, 128, 128, 128, 128, 128, 128});
  const image::ObjectImage img = qv::BuildImage(plan_);
  dir_.Write("big.obj", img.bytes.data(), img.bytes.size());
  SimBench bench({"COM1=C@1.1"});
  auto pane = Start(&bench, "/NoInfo /Com1 big.obj");
  // Broken off while slots go out, or, when the line fails first on a busy machine, at
  // the error's prompt: either way the run is under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string screen;
  bool cursorShown = true;
  for (;;) {
    screen = pane->CursorAndCapture(cursorShown);
    if (screen.find("Firmware Slot 0  [#") != std::string::npos ||
        screen.find(kPressEnter) != std::string::npos)
      break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // While the window is drawn the cursor is hidden; a prompt shows it.
  const bool atPrompt = screen.find(kPressEnter) != std::string::npos;
  EXPECT_EQ(cursorShown, atPrompt) << screen;
  pane->Keys({"C-c"});
  ExpectTerminalRestored(*pane, "130");
  EXPECT_EQ(Out().find("044-"), std::string::npos);
  if (!atPrompt) {
    // The job's output ends as a failure's does, and the person reads which module
    // needs a new download, under the window, wrapped at a word.
    const std::string out = Out();
    const std::string last = Err(kInterrupted);
    ASSERT_GE(out.size(), last.size()) << Visible(out);
    EXPECT_EQ(Visible(out.substr(out.size() - last.size())), Visible(last));
    const std::string shown = pane->Capture();
    EXPECT_NE(LineWith(shown, "Download interrupted.  The Quorvatrine C on COM1 is partly"), "")
        << shown;
    EXPECT_NE(shown.find("\nnew download.\n"), std::string::npos) << shown;
    EXPECT_LT(shown.find("Firmware Slot 7"), shown.find("Download interrupted.")) << shown;
  }

  // The port is free again: the next run can open it.
  RunOptions options;
  options.env["DOWNLOADER_PORTS"] = bench.PortsDir();
  const RunResult again =
      RunProgram({dir_.File("downloader"), "/NoPrompts", "/Com1", dir_.File("img.obj")}, options);
  EXPECT_EQ(again.out.find("can't open port"), std::string::npos) << Visible(again.out);
  EXPECT_NE(again.out.find("111-PORT=COM1 DEVICE="), std::string::npos) << Visible(again.out);
}

// With standard output on the terminal too, the line that ends the job is shown there, on
// lines of its own below the window, and no note repeats it.
TEST_F(Terminal, CtrlCDuringTheRunWithStatusLinesOnTheTerminal) {
  plan_ = qv::ModelPlan(3, {128, 128, 128, 128, 128, 128, 128, 128});
  const image::ObjectImage img = qv::BuildImage(plan_);
  dir_.Write("big.obj", img.bytes.data(), img.bytes.size());
  SimBench bench({"COM1=C@1.1"});
  auto pane = Start(&bench, "/NoInfo /Com1 big.obj", "", "");
  std::string screen = pane->WaitFor("Firmware Slot 0  [#");
  if (screen.find("ERR:") != std::string::npos) GTEST_SKIP() << "the line failed first";
  pane->Keys({"C-c"});
  ExpectTerminalRestored(*pane, "130");
  screen = pane->Capture();
  const std::vector<std::string> lines = Lines(screen);
  const auto at = std::find(lines.begin(), lines.end(),
                            "ERR:028-Download interrupted.  The Quorvatrine C on COM1 is partly "
                            "written and");
  ASSERT_NE(at, lines.end()) << screen;
  ASSERT_NE(at + 1, lines.end()) << screen;
  EXPECT_EQ(*(at + 1), "        needs a new download.") << screen;
  EXPECT_EQ(LineWith(screen, "Download interrupted.", true), *at) << "said once\n" << screen;
}

// Standard output on the terminal: a status line that comes while a bar is written
// waits for the bar's line to end, and a long one wraps at a word, under its text.
TEST_F(Terminal, StatusLinesStayOutOfTheWindowOnTheSameTerminal) {
  SimBench bench({"COM1=C@1.1,status=0.1=2"}, {"--no-timing"});
  // A port whose server refuses the connection: a scan line longer than the screen.
  dir_.Write("refused", "rfc2217://127.0.0.1:1\n");
  fs::copy_file(dir_.File("refused"), fs::path(bench.PortsDir()) / "COM2");
  auto pane = Start(&bench, "img.obj", "", "");
  pane->WaitFor(kInfoPrompt);
  pane->Keys({"y", "Enter"});
  const std::string screen = pane->WaitFor(kPressEnter);
  pane->Keys({"Enter"});
  ExpectTerminalRestored(*pane, "0");
  const std::vector<std::string> lines = Lines(screen);
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.find('[') != std::string::npos && line.find("ERR:") != std::string::npos)
        << line << "\n"
        << screen;
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_EQ(LineWith(screen, "Firmware Slot 0"),
            "    Firmware Slot 0  [" + std::string(13, '#') + std::string(27, '.') + "]  33%")
      << screen;
  const auto bar = std::find(lines.begin(), lines.end(), LineWith(screen, "Firmware Slot 0"));
  ASSERT_NE(bar + 1, lines.end());
  EXPECT_EQ(*(bar + 1), "ERR:024-EEPROM verify failure.") << screen;
  const auto scan = std::find(lines.begin(), lines.end(), LineWith(screen, "INF:111-PORT=COM2"));
  ASSERT_NE(scan, lines.end()) << screen;
  ASSERT_NE(scan + 1, lines.end()) << screen;
  EXPECT_EQ((scan + 1)->rfind("        ", 0), 0u) << screen;
  EXPECT_NE((scan + 1)->at(8), ' ') << screen;
  EXPECT_EQ(*scan + " " + (scan + 1)->substr(8),
            "INF:111-PORT=COM2 DEVICE=can't open port; Connection refused VERSION=n/a "
            "LOOPBACK=n/a ECHO=n/a")
      << screen;
}

// Without cursor moves or attributes the same run is written once, line after line.
TEST_F(Terminal, PlainTextWhereTheTerminalHasNoColours) {
  // Either setting goes in front of the tool's command and applies to the tool alone, not to the
  // shell around it.
  for (const std::string env : {"TERM=dumb", "NO_COLOR=1"}) {
    SCOPED_TRACE(env);
    SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
    auto pane = Start(&bench, "img.obj", env);
    pane->WaitFor(kInfoPrompt);
    pane->Keys({"y", "Enter"});
    const std::string screen = pane->WaitFor(kPressEnter);
    pane->Keys({"Enter"});
    ExpectTerminalRestored(*pane, "0");
    EXPECT_EQ(pane->Capture(true).find('\x1b'), std::string::npos);
    const std::string full(40, '#');
    EXPECT_EQ(LineWith(screen, "Firmware Slot 0"), "    Firmware Slot 0  [" + full + "] 100%");
    EXPECT_EQ(LineWith(screen, "Firmware Slot 1"), "    Firmware Slot 1  [" + full + "] 100%");
    // The scan's caption stands above the grid's caption, not beside it.
    const std::vector<std::string> shown = Lines(screen);
    const auto scanning = std::find(shown.begin(), shown.end(), "Scanning...");
    ASSERT_NE(scanning, shown.end()) << screen;
    // Both assertions guard the dereference below: the caption must exist and must not be the last
    // line.
    ASSERT_NE(scanning + 1, shown.end()) << screen;
    EXPECT_EQ(*(scanning + 1), "Port Status:") << screen;
    // Each line stands once: nothing was drawn over.
    std::vector<std::string> lines = Lines(screen);
    // A redraw written as plain lines would repeat the row, and the count would be above 1.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), LineWith(screen, "COM1:")), 1) << screen;
    EXPECT_EQ(Visible(SortedScanLines(Out())),
              Visible(Evt("101-User selected download from information dialog.") +
                      PortLine("COM1", true) + PortLine("COM2", false) + PortLine("COM3", false) +
                      PortLine("COM4", false) + Evt("104-Downloading to COM1.") +
                      Evt("044-Download successful!")));
  }
}

// Standard output on the terminal as well: the status lines stand between the window's
// lines, and nothing is drawn over them.
TEST_F(Terminal, StatusLinesOnTheSameTerminal) {
  SimBench bench({"COM1=C@1.1"}, {"--no-timing"});
  // The empty last argument drops the redirection, so out.bin is not written and the status lines
  // are looked for on the screen.
  auto pane = Start(&bench, "img.obj", "", "");
  pane->WaitFor(kInfoPrompt);
  pane->Keys({"y", "Enter"});
  const std::string screen = pane->WaitFor(kPressEnter);
  pane->Keys({"Enter"});
  ExpectTerminalRestored(*pane, "0");
  EXPECT_NE(LineWith(screen, "EVT:104-Downloading to COM1."), "") << screen;
  EXPECT_NE(LineWith(screen, "INF:111-PORT=COM1 DEVICE=Quorvatrine C"), "");
  EXPECT_NE(LineWith(screen, "EVT:044-Download successful!"), "");
  const std::vector<std::string> lines = Lines(screen);
  // Counted as whole lines: a status line that ran into one of these would make it differ, and a
  // redraw below the old one would count twice.
  for (const std::string& once : {std::string("Download Progress"), LineWith(screen, "COM1:  |"),
                                  LineWith(screen, "Firmware Slot 0")})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), once), 1) << once << "\n" << screen;
  EXPECT_EQ(LineWith(screen, "Firmware Slot 0"),
            "    Firmware Slot 0  [" + std::string(40, '#') + "] 100%");
}

}  // namespace
