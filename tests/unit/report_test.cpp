/*
 * Checks what a report leaves in the output file and which dialog it raises. Each Reporter works
 * on the fixture's Program: the line goes to program_.WriteHandle, here a real file that is read
 * back whole, and beeps and error boxes are noted in gui_.events. Most tests report first and then
 * compare the full contents, so a stray byte or an extra line fails them. The dialog tests change
 * the switch bits and the handle between reports, since both decide whether a box appears.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/base.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"
#include "report/status_catalogue.h"
#include "state/program.h"
#include "support/output_file.h"
#include "support/scripted_gui.h"

using testing_support::Visible;

namespace {

// A program whose output handle is a real file, read back byte for byte.
class ReportTest : public testing::Test {
 protected:
  void SetUp() override { program_.WriteHandle = out_.handle(); }
  std::string Output() const { return out_.Contents(); }

  // Declared before program_, which is built with gui_ and must be destroyed before it.
  testing_support::OutputFile out_;
  testing_support::ScriptedGui gui_;
  Program program_{gui_, gui_, platform::SystemCommDriver()};
};

// The two ways to report: a catalogued status takes its kind and end mark from the
// catalogue, a line without a code says its own.
TEST_F(ReportTest, FramesEachLineWithItsKindAndEndMark) {
  const report::Reporter report(program_);
  report.Report(report::Status::kDownloadSuccessful);
  // The empty third value adds nothing to the line, so DEVICE and LOOPBACK stand one blank apart.
  report.Report(report::Status::kPortScanned, {"COM1", "none", "", "No", "No"});
  report.Report(report::Status::kSelectedFromInfo);
  report.Report(report::Status::kImageInfo, {"A", "B", "C", "1", "D", "E"});
  report.ReportUncoded("Unable to set configuration on serial port.", report::EndMark::kNever,
                       false);
  // A port number is no code: the end mark is the caller's, whatever the text starts with.
  report.ReportUncoded("101 x", report::EndMark::kAlways, false);
  // A line break inside a text is kept as it is, and the leading "002-" doesn't turn the text into
  // a coded line.
  report.ReportUncoded("002-a\r\nb", report::EndMark::kNever, false);
  EXPECT_EQ(Visible(Output()),
            Visible("\x01"
                    "EVT:044-Download successful!\r\n\x04"
                    "\x01"
                    "INF:111-PORT=COM1 DEVICE=none LOOPBACK=No ECHO=No\r\n"
                    "\x01"
                    "EVT:101-User selected download from information dialog.\r\n"
                    "\x01"
                    "INF:051-COMPANY=A PRODUCT=B FIRMWARE=C CHECKSUM=1COMPILEDATE=D "
                    "INTROMESSAGE=E\r\n\x04"
                    "\x01"
                    "ERR:Unable to set configuration on serial port.\r\n"
                    "\x01"
                    "ERR:101 x\r\n\x04"
                    "\x01"
                    "ERR:002-a\r\nb\r\n"));
  // None of the four statuses is an error, and the uncoded lines pass false for the dialog, so the
  // screen stays quiet.
  EXPECT_TRUE(gui_.events.empty());
}

TEST_F(ReportTest, FramingBytesInsideATextBecomeBlanks) {
  // The length 10 is needed because the text holds a zero byte, where a plain literal would end.
  // The literal is split after \x01 and \x04 so that the letters c and d aren't read as more hex
  // digits. 0x00, 0x01 and 0x04 become blanks, while CR and LF stay.
  report::Reporter(program_).Report(report::Status::kSlotProgress, {std::string_view("a\0b\x01"
                                                                                     "c\x04"
                                                                                     "d\r\ne",
                                                                                     10),
                                                                    "1"});
  EXPECT_EQ(Visible(Output()), Visible("\x01"
                                       "INF:112-SLOT=a b c d\r\ne PROGRESS=1%\r\n"));
}

TEST_F(ReportTest, LongLineIsWrittenWhole) {
  // Long enough to show that the company name is neither cut nor split over several lines.
  const std::string company(1500, 'x');
  report::Reporter(program_).Report(report::Status::kImageInfo, {company, "", "", "", "", ""});
  EXPECT_EQ(Output(),
            "\x01"
            "INF:051-COMPANY=" +
                company + " PRODUCT= FIRMWARE= CHECKSUM=COMPILEDATE= INTROMESSAGE=\r\n\x04");
}

TEST_F(ReportTest, LinesFromSeveralThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const std::string slot(600, static_cast<char>('a' + t));
      // Each thread has a Reporter of its own, so keeping lines whole can't depend on state inside
      // one Reporter; what they share is program_ and its handle.
      const report::Reporter report(program_);
      for (int i = 0; i < kLines; ++i) report.Report(report::Status::kSlotProgress, {slot, "0"});
    });
  }
  // All writers must be done before the file is read.
  for (auto& th : threads) th.join();
  const std::string out = Output();
  const std::string tail = " PROGRESS=0%\r\n";
  // The 0x01 byte, "INF:", "112-SLOT=", 600 letters and the 14 bytes of the tail make 628. With
  // every line equally long, the file can be cut at multiples of that.
  const std::size_t lineSize = 1 + 4 + 9 + 600 + tail.size();
  ASSERT_EQ(out.size(), lineSize * kThreads * kLines);
  for (std::size_t at = 0; at < out.size(); at += lineSize) {
    const std::string line = out.substr(at, lineSize);
    // Index 14 is the first letter after the 14 bytes of prefix. It tells which thread wrote the
    // line, and all 600 letters must match it, in whatever order the lines came.
    const char fill = line[14];
    ASSERT_EQ(line,
              "\x01"
              "INF:112-SLOT=" +
                  std::string(600, fill) + tail)
        << "at " << at;
  }
}

// A line without a code shows its whole text in the dialog, unless prompts are off.
TEST_F(ReportTest, UncodedLineShowsItsWholeText) {
  const std::string text = "Could not open port: COM3.  Reason is unknown.";
  // The last argument asks for the dialog; the beep comes before the box.
  report::Reporter(program_).ReportUncoded(text, report::EndMark::kNever, true);
  EXPECT_EQ(gui_.events, (std::vector<std::string>{"beep:48", "error:" + text}));
  gui_.events.clear();
  program_.SwitchBits = 0x04;  // /NoPrompts read
  report::Reporter(program_).ReportUncoded(text, report::EndMark::kNever, true);
  EXPECT_TRUE(gui_.events.empty());
  EXPECT_EQ(Output(),
            "\x01"
            "ERR:" +
                text +
                "\r\n"
                "\x01"
                "ERR:" +
                text + "\r\n");
}

TEST_F(ReportTest, PipeWriteWithoutHandleFailsWithBrokenPipe) {
  program_.WriteHandle = platform::kInvalidHandle;
  // Clears the error first, so the broken pipe code seen below can only come from this write.
  platform::SetLastError(0);
  EXPECT_FALSE(PipeWrite(program_, "x"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorBrokenPipe);
  program_.WriteHandle = out_.handle();
  EXPECT_TRUE(PipeWrite(program_, "x"));
  // A write that succeeds also resets the last error, which still held the broken pipe code.
  EXPECT_EQ(platform::GetLastError(), 0u);
}

struct DialogCase {
  const char* name;
  std::uint8_t switchBits;
  bool hasOutput;
  bool dialogShown;
};

TEST_F(ReportTest, ErrorDialogUnlessNoPromptsWithOutput) {
  const std::string k025 = report::StatusText(report::Status::kHardwareFailure);
  // The box is left out only when prompts are off and there is an output to carry the line;
  // without output it is the user's one sign of the failure. 0x04 is the no-prompts bit, and 0x4C
  // holds it along with two others, which don't change the result.
  const std::vector<DialogCase> cases = {
      {"no switches", 0x00, true, true},
      {"no prompts, output", 0x04, true, false},
      {"no prompts, updates and file", 0x4C, true, false},
      {"no prompts, no output", 0x04, false, true},
      {"no info", 0x02, true, true},
      // A refused combination gives no mode flags, so prompts stay on.
      {"no prompts and no info", 0x06, true, true},
  };
  std::string lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui_.events.clear();
    program_.SwitchBits = c.switchBits;
    program_.WriteHandle = c.hasOutput ? out_.handle() : platform::kInvalidHandle;
    report::Reporter(program_).Report(report::Status::kHardwareFailure);
    std::vector<std::string> expected;
    // The box shows the text as ErrorDialogText shapes it, while the output line carries the
    // status text itself.
    if (c.dialogShown) expected = {"beep:48", "error:" + ErrorDialogText(k025)};
    EXPECT_EQ(gui_.events, expected);
    // The file isn't restarted between cases, so the expected lines add up; the case without a
    // handle adds none.
    if (c.hasOutput)
      lines +=
          "\x01"
          "ERR:" +
          k025 + "\r\n\x04";
  }
  EXPECT_EQ(Output(), lines);
}

TEST(Delay, WaitsAtLeastTheTime) {
  const std::uint32_t t0 = platform::TickCount();
  Delay(30);
  // The unsigned difference stays right even if the tick counter wraps between the two readings.
  EXPECT_GE(platform::TickCount() - t0, 30u);
  Delay(0);
  // Zero and negative times just have to return; a negative value taken as unsigned would wait for
  // weeks.
  Delay(-5);
}

}  // namespace
