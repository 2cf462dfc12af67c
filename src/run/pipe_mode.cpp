// Pipe mode: the master program drives the tool through two anonymous pipes.
#include "run/pipe_mode.h"

#include <cstring>

#include "platform/platform.h"
#include "run/arguments.h"
#include "state/program.h"

namespace {

constexpr std::uint32_t kPipeSize = 1025;
constexpr std::size_t kCommandBytes = 1024;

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
  bool created = platform::CreatePipe(commandRead, commandWrite, kPipeSize, false, true);
  if (created) {
    program.ReadHandle = commandRead;
    created = platform::CreatePipe(statusRead, statusWrite, kPipeSize, true, false);
    if (created) program.WriteHandle = statusWrite;
  }
  if (!created) {
    platform::CloseHandle(commandWrite);
    throw EPipeCreation("006-Cannot create In-Pipe or Out-Pipe.");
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
    throw EPipeCreation("007-Cannot create child process.");
  }

  platform::CloseHandle(commandWrite);
  platform::CloseHandle(statusRead);
  program.PipeActive = true;
}

bool PipeRead(Program& program, std::string& text) {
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
  text.assign(buffer, std::strlen(buffer));
  platform::SetLastError(0);
  return true;
}

bool ReadPipeCommand(Program& program) {
  program.ArgList.clear();
  std::string text;
  if (!PipeRead(program, text)) return false;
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
