#include "run/run_sequence.h"

#include <exception>

#include "gui/gui.h"
#include "platform/platform.h"
#include "report/report.h"
#include "run/arguments.h"
#include "run/pipe_mode.h"
#include "run/process_image.h"
#include "state/program.h"

namespace {

const char* const kCrLf = "\r\n";

void RunJobs(Program& program, const std::vector<std::string>& arguments) {
  // Relative names, of object files and master programs alike, are found beside the
  // executable, wherever the caller was.
  platform::SetCurrentDirectory(FolderPart(platform::ExecutablePath()));
  OpenStdHandles(program);
  CollectCommandLine(program, arguments);
  ParseArguments(program);
  if ((program.ModeFlags & mfPipe) == 0) {
    ProcessImage(program);
    return;
  }
  StartMasterProgram(program);
  while (ReadPipeCommand(program)) {
    try {
      ParseArguments(program);
      ProcessImage(program);
    } catch (const EFileNotFound& e) {
      ReportError(program, std::string("011-File not found: ") + e.what());
    }
  }
}

}  // namespace

void OpenStdHandles(Program& program) {
  program.ReadHandle = platform::StdInput();
  program.WriteHandle = platform::StdOutput();
}

int ReportRunFault(Program& program, std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const EInvalidSwitch& e) {
    ReportError(program, std::string("001-Invalid command-line switch: '") + e.what() + "'.");
  } catch (const EDuplicateSwitch& e) {
    ReportError(program, std::string("002-Duplicate or Conflicting command-line switch: '") +
                             e.what() + "'." + kCrLf + "This switch either:" + kCrLf +
                             "1) appears more than once, or" + kCrLf +
                             "2) is not allowed in combination with the switches appearing "
                             "before it.");
  } catch (const EUnavailableSwitch& e) {
    ReportError(program, std::string("003-") + e.what() +
                             " switch not allowed while in Inter-Process Communication Pipe Mode.");
  } catch (const EDuplicateFileName& e) {
    ReportError(program, std::string("004-Duplicate command-line option: '") + e.what() + "'." +
                             kCrLf +
                             "Only one input filename (object_file or master_file) is allowed.");
  } catch (const EMissingParameter& e) {
    ReportError(program, std::string("005-Missing parameter required.") + kCrLf + e.what());
  } catch (const EFileNotFound& e) {
    ReportError(program, std::string("011-File not found: ") + e.what());
  } catch (const EPipeCreation& e) {
    ReportError(program, e.what());
  } catch (const EHelp&) {
    // The help text has been shown; there is nothing to report.
  } catch (const std::exception& e) {
    // Anything else is a fault of the tool itself: say so, and say it in the exit code.
    ReportError(program, e.what());
    return 1;
  } catch (...) {
    ReportError(program, "Unexpected fault.");
    return 1;
  }
  return 0;
}

int RunSequence(Program& program, const std::vector<std::string>& arguments) {
  program.gui.SetTitle("Downloader");
  try {
    RunJobs(program, arguments);
  } catch (...) {
    return ReportRunFault(program, std::current_exception());
  }
  return 0;
}
