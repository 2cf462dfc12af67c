// Win32 form of the OS services.
#include <windows.h>
// The A/W macro would rename the platform function of the same name.
#undef SetCurrentDirectory

#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }

Handle StdHandle(DWORD which) {
  // A GUI program that nobody redirected gets null standard handles: that is no handle.
  HANDLE h = ::GetStdHandle(which);
  // Both failure values become kInvalidHandle, so callers have one value to test.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return kInvalidHandle;
  return reinterpret_cast<Handle>(h);
}

}  // namespace

Handle StdInput() { return StdHandle(STD_INPUT_HANDLE); }
Handle StdOutput() { return StdHandle(STD_OUTPUT_HANDLE); }
Handle StdError() { return StdHandle(STD_ERROR_HANDLE); }

// Win32 counts bytes in a DWORD, so the data goes out in pieces of at most 0x40000000 bytes:
// 0xC0000000 bytes take three calls. After false, part of the data may already have gone out.
bool WriteFile(Handle h, const void* data, std::size_t count) {
  const auto* p = static_cast<const char*>(data);
  // The test stands at the end so that a count of 0 still makes one call, an empty write.
  do {
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!::WriteFile(ToHandle(h), p, chunk, &written, nullptr)) return false;
    // A synchronous write takes everything; a handle that takes nothing will not
    // take the rest either.
    if (written == 0 && chunk > 0) return false;
    p += written;
    count -= written;
  } while (count > 0);
  return true;
}

// Makes a single call, so got may be less than count; a caller that needs the full amount loops,
// as ReadAt does. At the end of a file the result is true with got 0.
bool ReadFile(Handle h, void* data, std::size_t count, std::size_t& got) {
  got = 0;
  const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  DWORD read = 0;
  if (!::ReadFile(ToHandle(h), data, ask, &read, nullptr)) return false;
  got = read;
  return true;
}

void CloseHandle(Handle h) {
  if (h != kInvalidHandle && h != 0) ::CloseHandle(ToHandle(h));
}

void SetLastError(std::uint32_t code) { ::SetLastError(code); }
std::uint32_t GetLastError() { return ::GetLastError(); }

std::string ExecutablePath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A buffer that is too small comes back with n equal to its size, so only a smaller n proves
    // the path is whole. A path of 300 characters fails at 260 (MAX_PATH) and fits at 520.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool SetCurrentDirectory(const std::string& dir) {
  return ::SetCurrentDirectoryA(dir.c_str()) != 0;
}

std::string CurrentDirectory() {
  // Without a buffer the call returns the size including the closing NUL, the second call the
  // length without it: for C:\work first 8, then 7.
  const DWORD need = ::GetCurrentDirectoryA(0, nullptr);
  if (need == 0) return {};
  std::string buffer(need, '\0');
  const DWORD n = ::GetCurrentDirectoryA(need, buffer.data());
  // If another thread changes to a longer directory between the two calls, n is not below need and
  // the result is empty.
  if (n == 0 || n >= need) return {};
  buffer.resize(n);
  return buffer;
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::string& name) {
  if (name.empty()) return false;
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsPathDelimiter(char c) { return c == '\\' || c == ':'; }

bool SlashIsPathDelimiter() { return false; }

bool WorkingDirectoryFirst() { return false; }

bool LongOptions() { return false; }

namespace {

// The system's text for an error code, as one sentence without its line break.
std::string ErrorSentence(DWORD error) {
  char buffer[512];
  // No arguments are passed for inserts, so they must stay as text. A code without a message gives
  // n = 0 and ends as "System error 1234."
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return "System error " + std::to_string(error) + ".";
  if (text.back() != '.') text += '.';
  return text;
}

// A file that cannot be opened leaves opened false and sets reason; a later failure leaves opened
// true, complete false and no reason.
FileRead ReadAt(const std::string& path, std::size_t count, bool fromEnd) {
  FileRead result;
  // Read access only; others may keep the file open (the running executable is).
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.reason = ErrorSentence(::GetLastError());
    return result;
  }
  result.opened = true;
  if (fromEnd) {
    LARGE_INTEGER size;
    LARGE_INTEGER offset;
    // A tail longer than the file yields no bytes at all, whereas a head longer than the file
    // yields what there is.
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < static_cast<LONGLONG>(count)) {
      ::CloseHandle(file);
      return result;
    }
    offset.QuadPart = size.QuadPart - static_cast<LONGLONG>(count);
    if (!::SetFilePointerEx(file, offset, nullptr, FILE_BEGIN)) {
      ::CloseHandle(file);
      return result;
    }
  }
  result.bytes.resize(count);
  std::size_t have = 0;
  while (have < count) {
    std::size_t got = 0;
    // This is the platform's ReadFile, not the Win32 one; an error and the end of the file both
    // end the loop with the bytes read so far.
    if (!ReadFile(reinterpret_cast<Handle>(file), result.bytes.data() + have, count - have, got) ||
        got == 0)
      break;
    have += got;
  }
  ::CloseHandle(file);
  result.bytes.resize(have);
  result.complete = have == count;
  return result;
}

}  // namespace

FileRead ReadFileHead(const std::string& path, std::size_t count) {
  return ReadAt(path, count, false);
}
FileRead ReadFileTail(const std::string& path, std::size_t count) {
  return ReadAt(path, count, true);
}

// A GUI-subsystem program has no console whose Ctrl+C would reach it, and a kill from
// outside (TerminateProcess) runs none of its code.
void ArmEndingNotice(Handle, const std::string&, const std::string&) {}
void DisarmEndingNotice() {}

std::uint32_t TickCount() {
  // GetTickCount moves in steps of 10 to 16 ms; the performance counter gives
  // whole milliseconds, so a busy wait of 2 ms really lasts about 2 ms.
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  // Seconds and remainder are scaled apart so that the raw counter is never multiplied by 1000,
  // which could overflow. At 10,000,000 counts a second, 25,000,000 gives 2 s and a rest of
  // 5,000,000, so 2000 + 500 = 2500 ms.
  const LONGLONG seconds = now.QuadPart / frequency;
  const LONGLONG rest = now.QuadPart % frequency;
  const unsigned long long ms = static_cast<unsigned long long>(seconds) * 1000u +
                                static_cast<unsigned long long>(rest * 1000 / frequency);
  // The value wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks stays
  // right across one wrap.
  return static_cast<std::uint32_t>(ms);
}

void SleepMs(std::uint32_t ms) { ::Sleep(ms); }

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// One timer per thread, made at its first wait and kept for the thread's life. A
// high-resolution timer (Windows 10 1803 on) wakes within a fraction of a millisecond;
// where the system has none, a plain one is the fallback and the rest of the wait is
// finished on the performance counter, so the wait is never shorter than asked.
class ThreadTimer {
 public:
  ThreadTimer() {
    handle_ = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS);
    highResolution_ = handle_ != nullptr;
    if (!handle_) handle_ = ::CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }
  ~ThreadTimer() {
    if (handle_) ::CloseHandle(handle_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  // Blocks for `ticks100ns` (relative); false when no timer could be made.
  bool Wait(LONGLONG ticks100ns) {
    if (!handle_ || ticks100ns <= 0) return handle_ != nullptr;
    LARGE_INTEGER due;
    due.QuadPart = -ticks100ns;
    if (!::SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return false;
    return ::WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
  }
  bool HighResolution() const { return highResolution_; }

 private:
  HANDLE handle_ = nullptr;
  bool highResolution_ = false;
};

LONGLONG Counter() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

LONGLONG CounterFrequency() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return frequency;
}

}  // namespace

void PreciseSleep(std::uint32_t ms) {
  thread_local ThreadTimer timer;
  const LONGLONG frequency = CounterFrequency();
  const LONGLONG deadline = Counter() + static_cast<LONGLONG>(ms) * frequency / 1000;
  // A plain timer may wake a whole scheduler tick late: it sleeps to a tick before
  // the deadline and the performance counter is watched for the rest.
  const LONGLONG early = timer.HighResolution() ? 0 : frequency * 16 / 1000;
  for (;;) {
    const LONGLONG left = deadline - Counter();
    if (left <= 0) return;
    const LONGLONG sleep = left - early;
    if (sleep <= 0 || !timer.Wait(sleep * 10000000 / frequency)) {
      ::Sleep(0);
      continue;
    }
  }
}

}  // namespace platform
