#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/base.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"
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

  testing_support::OutputFile out_;
  testing_support::ScriptedGui gui_;
  Program program_{gui_, platform::SystemCommDriver()};
};

struct FramingCase {
  StatusKind kind;
  std::string text;
  std::string expected;
};

TEST_F(ReportTest, FramesEachLineWithEotBelow101) {
  const std::vector<FramingCase> cases = {
      {EVT, "044-Download successful!",
       "\x01"
       "EVT:044-Download successful!\r\n\x04"},
      {INF, "111-PORT=COM1",
       "\x01"
       "INF:111-PORT=COM1\r\n"},
      {EVT, "101-User selected",
       "\x01"
       "EVT:101-User selected\r\n"},
      {INF, "100-x",
       "\x01"
       "INF:100-x\r\n\x04"},
      {ERR, "Unable to set configuration on serial port.",
       "\x01"
       "ERR:Unable to set configuration on serial port.\r\n\x04"},
      {ERR, "002-a\r\nb\r\nc\r\nd",
       "\x01"
       "ERR:002-a\r\nb\r\nc\r\nd\r\n\x04"},
  };
  std::string expected;
  for (const auto& c : cases) {
    ReportStatus(program_, c.kind, c.text);
    expected += c.expected;
  }
  EXPECT_EQ(Visible(Output()), Visible(expected));
}

TEST_F(ReportTest, FramingBytesInsideATextBecomeBlanks) {
  ReportStatus(program_, INF,
               std::string("111-a\0b\x01"
                           "c\x04"
                           "d\r\ne",
                           14));
  EXPECT_EQ(Visible(Output()), Visible("\x01"
                                       "INF:111-a b c d\r\ne\r\n"));
}

TEST_F(ReportTest, LongLineIsWrittenWhole) {
  const std::string text = "051-COMPANY=" + std::string(1500, 'x');
  ReportStatus(program_, INF, text);
  EXPECT_EQ(Output(),
            "\x01"
            "INF:" +
                text + "\r\n\x04");
}

TEST_F(ReportTest, LinesFromSeveralThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const std::string text = "111-" + std::string(600, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) ReportStatus(program_, INF, text);
    });
  }
  for (auto& th : threads) th.join();
  const std::string out = Output();
  const std::size_t lineSize = 1 + 4 + 604 + 2;
  ASSERT_EQ(out.size(), lineSize * kThreads * kLines);
  for (std::size_t at = 0; at < out.size(); at += lineSize) {
    const std::string line = out.substr(at, lineSize);
    const char fill = line[9];
    ASSERT_EQ(line,
              "\x01"
              "INF:111-" +
                  std::string(600, fill) + "\r\n")
        << "at " << at;
  }
}

TEST_F(ReportTest, InJobErrorNeverEndsTheJob) {
  program_.SwitchBits = 0x04;  // /NoPrompts read
  ReportInJobError(program_, "Unable to set configuration on serial port.");
  EXPECT_EQ(Output(),
            "\x01"
            "ERR:Unable to set configuration on serial port.\r\n");
  EXPECT_TRUE(gui_.events.empty());
}

TEST_F(ReportTest, PipeWriteWithoutHandleFailsWithBrokenPipe) {
  program_.WriteHandle = platform::kInvalidHandle;
  platform::SetLastError(0);
  EXPECT_FALSE(PipeWrite(program_, "x"));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorBrokenPipe);
  program_.WriteHandle = out_.handle();
  EXPECT_TRUE(PipeWrite(program_, "x"));
  EXPECT_EQ(platform::GetLastError(), 0u);
}

struct DialogCase {
  const char* name;
  std::uint8_t switchBits;
  bool hasOutput;
  bool dialogShown;
};

TEST_F(ReportTest, ErrorDialogUnlessNoPromptsWithOutput) {
  const std::vector<DialogCase> cases = {
      {"no switches", 0x00, true, true},
      {"no prompts, output", 0x04, true, false},
      {"no prompts, updates and file", 0x4C, true, false},
      {"no prompts, no output", 0x04, false, true},
      {"no info", 0x02, true, true},
      // A refused combination gives no mode flags, so prompts stay on.
      {"no prompts and no info", 0x06, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui_.events.clear();
    program_.SwitchBits = c.switchBits;
    program_.WriteHandle = c.hasOutput ? out_.handle() : platform::kInvalidHandle;
    ReportError(program_, "025-Hardware communication failure.");
    std::vector<std::string> expected;
    if (c.dialogShown) expected = {"beep:48", "error:#025\r\nHardware communication failure."};
    EXPECT_EQ(gui_.events, expected);
  }
  program_.WriteHandle = out_.handle();
  EXPECT_EQ(Output(),
            "\x01"
            "ERR:025-Hardware communication failure.\r\n\x04"
            "\x01"
            "ERR:025-Hardware communication failure.\r\n\x04"
            "\x01"
            "ERR:025-Hardware communication failure.\r\n\x04"
            "\x01"
            "ERR:025-Hardware communication failure.\r\n\x04"
            "\x01"
            "ERR:025-Hardware communication failure.\r\n\x04");
}

TEST(Delay, WaitsAtLeastTheTime) {
  const std::uint32_t t0 = platform::TickCount();
  Delay(30);
  EXPECT_GE(platform::TickCount() - t0, 30u);
  Delay(0);
  Delay(-5);
}

}  // namespace
