// Pipe mode: the master program drives the tool through two anonymous pipes.
#include "run/pipe_mode.h"

#include <cstring>

#include "platform/platform.h"
#include "report/report.h"
#include "run/arguments.h"
#include "state/program.h"

namespace {

constexpr std::uint32_t kPipeSize = 1025;
// One read is one command, so the read takes the longest command line a Windows
// command line can carry; a read that fills it held more than a command can.
constexpr std::size_t kCommandBytes = sizeof(Program::PipeBuffer) - 1;
// The command pipe holds a whole command: through a smaller pipe Windows hands a long
// write to the reader in pieces, and each piece would be read as a command of its own.
constexpr std::uint32_t kCommandPipeSize = static_cast<std::uint32_t>(kCommandBytes) + 1;
// A command too long is drained until the pipe has been empty this long: the rest of
// it must not be taken for the next command.
constexpr std::uint32_t kDrainQuietMs = 100;

void DrainCommand(Program& program) {
  char* buffer = program.PipeBuffer.data();
  while (platform::PipeReadable(program.ReadHandle, kDrainQuietMs)) {
    std::size_t got = 0;
    if (!platform::ReadFile(program.ReadHandle, buffer, kCommandBytes, got) || got == 0) return;
  }
}

}  // namespace

void StartMasterProgram(Program& program) {
  const platform::Handle ownInput = program.ReadHandle;
  const platform::Handle ownOutput = program.WriteHandle;

  // Only the master program's own ends are inheritable: a child holding the tool's
  // write end of the status pipe would never see end of file on its input.
  platform::Handle commandRead = platform::kInvalidHandle;
  platform::Handle commandWrite = platform::kInvalidHandle;
  platform::Handle statusRead = platform::kInvalidHandle;
  platform::Handle statusWrite = platform::kInvalidHandle;
  bool created = platform::CreatePipe(commandRead, commandWrite, kCommandPipeSize, false, true);
  if (created) {
    program.ReadHandle = commandRead;
    created = platform::CreatePipe(statusRead, statusWrite, kPipeSize, true, false);
    if (created) program.WriteHandle = statusWrite;
  }
  if (!created) {
    platform::CloseHandle(commandWrite);
    throw EPipeCreation(report::Status::kPipeCreation);
  }

  if (!platform::StartProcess(program.ObjectFileName, statusRead, commandWrite)) {
    // Nobody would ever read the status pipe: the report goes where the tool's own
    // output goes, and no pipe is left behind.
    platform::CloseHandle(commandRead);
    platform::CloseHandle(commandWrite);
    platform::CloseHandle(statusRead);
    platform::CloseHandle(statusWrite);
    program.ReadHandle = ownInput;
    program.WriteHandle = ownOutput;
    throw EPipeCreation(report::Status::kChildProcess);
  }

  platform::CloseHandle(commandWrite);
  platform::CloseHandle(statusRead);
  program.PipeActive = true;
}

bool PipeRead(Program& program, std::string& text, bool& filled) {
  filled = false;
  if (program.ReadHandle == platform::kInvalidHandle) {
    platform::SetLastError(platform::kErrorBrokenPipe);
    return false;
  }
  char* buffer = program.PipeBuffer.data();
  std::size_t got = 0;
  if (!platform::ReadFile(program.ReadHandle, buffer, kCommandBytes, got)) return false;
  if (got == 0 && platform::ZeroByteReadEndsPipe()) {
    // The master program closed its output or ended.
    platform::SetLastError(platform::kErrorBrokenPipe);
    return false;
  }
  buffer[got] = '\0';
  filled = got == kCommandBytes;
  text.assign(buffer, std::strlen(buffer));
  platform::SetLastError(0);
  return true;
}

bool ReadPipeCommand(Program& program) {
  program.ArgList.clear();
  std::string text;
  bool filled = false;
  if (!PipeRead(program, text, filled)) return false;
  while (filled) {
    // Answered as a job of its own, so the master's next command gets its own answer.
    // No dialog: none of the command's words has been read.
    DrainCommand(program);
    report::Reporter(program).Report(report::Status::kCommandTooLong);
    if (!PipeRead(program, text, filled)) return false;
  }
  const auto separator = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    if (i > start) program.ArgList.push_back(text.substr(start, i - start));
  }
  return true;
}
