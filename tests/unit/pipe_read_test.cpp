#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/comm_driver.h"
#include "platform/platform.h"
#include "run/pipe_mode.h"
#include "state/program.h"
#include "support/process.h"
#include "support/scripted_gui.h"

using testing_support::Visible;

namespace {

using Words = std::vector<std::string>;

struct CommandCase {
  std::string written;          // one write by the master program, then it closes
  std::vector<Words> commands;  // the word lists read before the end of the pipe
};

TEST(ReadPipeCommand, SplitsEachReadIntoWordsUntilThePipeEnds) {
  const std::vector<CommandCase> cases = {
      {"/NoPrompts /Updates a.obj", {{"/NoPrompts", "/Updates", "a.obj"}}},
      {" \t a \t b \t ", {{"a", "b"}}},
      {" \t ", {{}}},
      {"a.obj\r\n", {{"a.obj\r\n"}}},
      // The command ends at its first NUL.
      {std::string("a\0b c", 5), {{"a"}}},
      // One read is one command, however long a command line can be.
      {std::string(1030, 'x'), {{std::string(1030, 'x')}}},
      {std::string(32767, 'x'), {{std::string(32767, 'x')}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.written.substr(0, 40)));
    testing_support::ScriptedGui gui;
    Program program(gui, gui, platform::SystemCommDriver());
    platform::Handle write = platform::kInvalidHandle;
    // Nobody reads while the command is written: the pipe holds the longest one whole
    // (a Windows pipe blocks its writer once its buffer is full).
    ASSERT_TRUE(platform::CreatePipe(program.ReadHandle, write, 65536, false, false));
    if (!c.written.empty()) {
      ASSERT_TRUE(platform::WriteFile(write, c.written.data(), c.written.size()));
    }
    platform::CloseHandle(write);
    std::vector<Words> read;
    program.ArgList = {"stale"};
    while (ReadPipeCommand(program)) read.push_back(program.ArgList);
    EXPECT_EQ(read, c.commands);
    EXPECT_TRUE(program.ArgList.empty());
    EXPECT_EQ(platform::GetLastError(), platform::kErrorBrokenPipe);
    platform::CloseHandle(program.ReadHandle);
  }
}

TEST(ReadPipeCommand, NoInputHandleIsABrokenPipe) {
  testing_support::ScriptedGui gui;
  Program program(gui, gui, platform::SystemCommDriver());
  program.ArgList = {"stale"};
  platform::SetLastError(0);
  EXPECT_FALSE(ReadPipeCommand(program));
  EXPECT_TRUE(program.ArgList.empty());
  EXPECT_EQ(platform::GetLastError(), platform::kErrorBrokenPipe);
}

}  // namespace
