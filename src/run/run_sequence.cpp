#include "run/run_sequence.h"

#include <exception>

#include "gui/gui.h"
#include "platform/platform.h"
#include "report/report.h"
#include "report/status_catalogue.h"
#include "run/arguments.h"
#include "run/pipe_mode.h"
#include "run/process_image.h"
#include "state/program.h"

namespace {

void RunJobs(Program& program, const std::vector<std::string>& arguments) {
  // Relative names, of object files and master programs alike, are found beside the
  // executable, wherever the caller was; where the caller's working directory comes
  // first, it stays current and the executable's folder is looked in after it.
  if (!platform::WorkingDirectoryFirst()) {
    platform::SetCurrentDirectory(FolderPart(platform::ExecutablePath()));
  }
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
      report::Reporter(program).Report(report::Status::kFileNotFound, {e.name});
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
    report::Reporter(program).Report(report::Status::kInvalidSwitch, {e.what()});
  } catch (const EDuplicateSwitch& e) {
    report::Reporter(program).Report(report::Status::kDuplicateSwitch, {e.what()});
  } catch (const EUnavailableSwitch& e) {
    report::Reporter(program).Report(report::Status::kUnavailableSwitch, {e.what()});
  } catch (const EDuplicateFileName& e) {
    report::Reporter(program).Report(report::Status::kDuplicateFileName, {e.what()});
  } catch (const EMissingParameter& e) {
    report::Reporter(program).Report(report::Status::kMissingParameter, {e.what()});
  } catch (const EFileNotFound& e) {
    report::Reporter(program).Report(report::Status::kFileNotFound, {e.name});
  } catch (const EPipeCreation& e) {
    report::Reporter(program).Report(e.status);
  } catch (const EHelp&) {
    // The help text has been shown; there is nothing to report.
  } catch (const std::exception& e) {
    // Anything else is a fault of the tool itself: say so, and say it in the exit code.
    // It ends the run, so its line ends the job whatever number its text starts with.
    report::Reporter(program).ReportUncoded(e.what(), report::EndMark::kAlways, true);
    return 1;
  } catch (...) {
    report::Reporter(program).ReportUncoded("Unexpected fault.", report::EndMark::kAlways, true);
    return 1;
  }
  return 0;
}

int RunSequence(Program& program, const std::vector<std::string>& arguments) {
  program.gui.SetTitle("Downloader");
  report::ConnectPortMessages(program);
  try {
    RunJobs(program, arguments);
  } catch (...) {
    return ReportRunFault(program, std::current_exception());
  }
  return 0;
}
