/*
 * Hands stored exceptions to ReportRunFault and compares the returned exit code and the bytes
 * written to the program's output handle with a table. Each case builds a fresh output file,
 * scripted toolkit and Program, so no output or toolkit event carries over from one fault to the
 * next. The handle and the switch bits are set on the Program before the call, since they decide
 * where the report goes and whether a dialog may appear.
 */
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/comm_driver.h"
#include "run/arguments.h"
#include "state/program.h"
#include "support/output_file.h"
#include "support/scripted_gui.h"

using testing_support::Visible;

namespace {

struct FaultCase {
  // An exception_ptr lets one table hold unrelated types, down to a plain int that no handler for
  // std::exception would match.
  std::exception_ptr fault;
  std::string line;  // the status line written
  int exitCode;
};

// Every fault that can end the run becomes one numbered line; only a fault of the
// tool itself changes the exit code.
TEST(ReportRunFault, TurnsEachFaultIntoItsNumberedLine) {
  // Each expected line except the empty one for help stands between the bytes 0x01 and 0x04. The
  // literals are broken after \x01 because a hex escape takes in every hex digit that follows, and
  // the E of ERR is one.
  const std::vector<FaultCase> cases = {
      {std::make_exception_ptr(EInvalidSwitch("/Bogus")),
       "\x01"
       "ERR:001-Invalid command-line switch: '/Bogus'.\r\n\x04",
       0},
      {std::make_exception_ptr(EDuplicateSwitch("/NoInfo")),
       "\x01"
       "ERR:002-Duplicate or Conflicting command-line switch: '/NoInfo'.\r\n"
       "This switch either:\r\n1) appears more than once, or\r\n"
       "2) is not allowed in combination with the switches appearing before it.\r\n\x04",
       0},
      {std::make_exception_ptr(EUnavailableSwitch("/Pipe")),
       "\x01"
       "ERR:003-/Pipe switch not allowed while in Inter-Process Communication Pipe "
       "Mode.\r\n\x04",
       0},
      {std::make_exception_ptr(EDuplicateFileName("b.obj")),
       "\x01"
       "ERR:004-Duplicate command-line option: 'b.obj'.\r\n"
       "Only one input filename (object_file or master_file) is allowed.\r\n\x04",
       0},
      {std::make_exception_ptr(EMissingParameter("/Pipe switch requires master_file option.")),
       "\x01"
       "ERR:005-Missing parameter required.\r\n"
       "/Pipe switch requires master_file option.\r\n\x04",
       0},
      {std::make_exception_ptr(EFileNotFound("prog.obj")),
       "\x01"
       "ERR:011-File not found: 'prog.obj'.\r\n\x04",
       0},
      {std::make_exception_ptr(EPipeCreation(report::Status::kChildProcess)),
       "\x01"
       "ERR:007-Cannot create child process.\r\n\x04",
       0},
      {std::make_exception_ptr(EHelp("")), "", 0},
      {std::make_exception_ptr(std::runtime_error("vector too long")),
       "\x01"
       "ERR:vector too long\r\n\x04",
       1},
      {std::make_exception_ptr(42),
       "\x01"
       "ERR:Unexpected fault.\r\n\x04",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Visible(c.line));
    testing_support::OutputFile out;
    testing_support::ScriptedGui gui;
    Program program(gui, gui, platform::SystemCommDriver());
    program.WriteHandle = out.handle();
    program.SwitchBits = 0x04;  // no dialogs: the line is the whole account
    EXPECT_EQ(ReportRunFault(program, c.fault), c.exitCode);
    out.Close();
    EXPECT_EQ(Visible(out.Contents()), Visible(c.line));
    // The toolkit must stay untouched in every case, the two that return 1 included.
    EXPECT_TRUE(gui.events.empty());
  }
}

}  // namespace
