// Win32 pipes and the master program.
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }

SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

}  // namespace

bool CreatePipe(Handle& readEnd, Handle& writeEnd, std::uint32_t size, bool inheritRead,
                bool inheritWrite) {
  SECURITY_ATTRIBUTES attributes = Inheritable();
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, &attributes, size)) return false;
  // An end the child must not hold is taken out of the inheritance: a child that
  // keeps the tool's end open would keep the pipe from ever breaking.
  if (!inheritRead) ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  if (!inheritWrite) ::SetHandleInformation(w, HANDLE_FLAG_INHERIT, 0);
  readEnd = reinterpret_cast<Handle>(r);
  writeEnd = reinterpret_cast<Handle>(w);
  return true;
}

bool StartProcess(const std::string& program, Handle childStdin, Handle childStdout) {
  SECURITY_ATTRIBUTES processAttributes = Inheritable();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ToHandle(childStdin);
  startup.hStdOutput = ToHandle(childStdout);
  startup.hStdError = nullptr;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(program.c_str(), nullptr, &processAttributes, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info))
    return false;
  // The tool neither waits for the master program nor watches it.
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

// An empty write by the master program reaches the tool as an empty read; only a
// broken pipe ends the pipe.
bool ZeroByteReadEndsPipe() { return false; }

bool PipeReadable(Handle h, std::uint32_t ms) {
  // An anonymous pipe cannot be waited on: it is looked at until the time has passed.
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(ToHandle(h), nullptr, 0, nullptr, &waiting, nullptr)) return true;
    if (waiting > 0) return true;
    if (::GetTickCount64() - start >= ms) return false;
    ::Sleep(1);
  }
}

}  // namespace platform
