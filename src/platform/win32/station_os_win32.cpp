// Windows form of the station's OS services.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "comm/port_name.h"
#include "platform/station_os.h"

namespace platform {
namespace {

HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }

// The system's text for an error code, as one sentence without its line break.
std::string ErrorSentence(DWORD error) {
  char buffer[512];
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) return "System error " + std::to_string(error) + ".";
  if (text.back() != '.') text += '.';
  return text;
}

std::function<void(EndRequest)>& InterruptHandler() {
  static std::function<void(EndRequest)> handler;
  return handler;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The system runs this on a thread of its own; the station's handler only sets
  // flags and wakes its main thread, so it is short.
  if (InterruptHandler()) InterruptHandler()(EndRequest::kStop);
  return TRUE;
}

}  // namespace

bool OccupyStandardStreams() {
  // Handles are not numbered from the lowest free one: nothing opened later can stand
  // in for a missing output.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return out == nullptr || out == INVALID_HANDLE_VALUE;
}

bool OpenAppendFile(const std::string& path, Handle& handle, std::string& reason) {
  // A named pipe without a server fails at once; writes go to the end (AppendWhole).
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = ErrorSentence(::GetLastError());
    return false;
  }
  handle = reinterpret_cast<Handle>(file);
  return true;
}

bool AppendWhole(Handle handle, const void* data, std::size_t count, std::string& reason) {
  const HANDLE file = ToHandle(handle);
  const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
  LARGE_INTEGER end{};
  if (disk && !::SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) {
    reason = ErrorSentence(::GetLastError());
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  std::size_t left = count;
  while (left > 0) {
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr) || written == 0) {
      const DWORD code = ::GetLastError();
      // A line cut off would have the next record glued to it.
      if (disk && left < count && ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
        ::SetEndOfFile(file);
      reason = ErrorSentence(code != 0 ? code : ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    left -= written;
  }
  return true;
}

bool CloseAppendFile(Handle handle, std::string& reason) {
  if (::CloseHandle(ToHandle(handle))) return true;
  reason = ErrorSentence(::GetLastError());
  return false;
}

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

std::vector<std::string> SystemPortNames() {
  // Every DOS device name, NUL-separated; the buffer grows until the list fits.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const DWORD n = ::QueryDosDeviceA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n != 0) break;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > (16u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  std::vector<int> numbers;
  for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1)
    if (const int n = comm::ComNumber(p)) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<std::string> names;
  for (int n : numbers) names.push_back(comm::ComName(n));
  return names;
}

// A COM name is the device itself: two names are two devices.
PortDevice DeviceOfPort(const std::string& portName) {
  return {portName, portName, "\\\\.\\" + portName};
}

// A console's lines come with its own echo and editing; the keys of the POSIX terminal
// would need the console's raw input, which the table's redraw does not ask for yet.
void WatchOperatorInput(std::function<void(char)> onKey,
                        std::function<void(const std::string&)> onLine) {
  (void)onKey;
  std::thread([onLine = std::move(onLine)] {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (in != INVALID_HANDLE_VALUE && ::ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        onLine(line);
        line.clear();
      } else if (line.size() < 256) {
        line += c;
      }
    }
    if (!line.empty()) onLine(line);
  }).detach();
}

void RestoreOperatorInput() {}

// Handles are not counted against a per-process limit that a station could reach.
std::uint64_t RaiseOpenFileLimit() { return 0; }

void WatchInterrupts(std::function<void(EndRequest)> onRequest) {
  InterruptHandler() = std::move(onRequest);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// The system closes every handle as the process ends: no port keeps a mode of ours.
void EndAtOnce(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}

bool OutputIsDrawableTerminal() {
  // Any console: the screen is drawn with its own calls (console_screen_win32.cpp), so
  // no console is asked to take terminal sequences it might print instead.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode);
}

int OutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Both window edges are inclusive: 0 to 119 is 120 columns.
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

int OutputRows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return info.srWindow.Bottom - info.srWindow.Top + 1;
  return 25;
}

struct SizedThread::Impl {
  HANDLE thread = nullptr;
  std::function<void()> body;
  static DWORD WINAPI Run(LPVOID data) {
    static_cast<Impl*>(data)->body();
    return 0;
  }
};

SizedThread::SizedThread() : impl_(std::make_unique<Impl>()) {}
SizedThread::~SizedThread() { Join(); }

bool SizedThread::Start(std::function<void()> body, std::size_t stackBytes, std::string& reason) {
  if (impl_->thread != nullptr) {
    reason = std::system_category().message(ERROR_BUSY);
    return false;
  }
  impl_->body = std::move(body);
  // The size is what the thread reserves, not what it commits at once.
  impl_->thread = ::CreateThread(nullptr, stackBytes, &Impl::Run, impl_.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (impl_->thread == nullptr) reason = std::system_category().message(::GetLastError());
  return impl_->thread != nullptr;
}

bool SizedThread::Joinable() const { return impl_->thread != nullptr; }

void SizedThread::Join() {
  if (impl_->thread == nullptr) return;
  ::WaitForSingleObject(impl_->thread, INFINITE);
  ::CloseHandle(impl_->thread);
  impl_->thread = nullptr;
}

void* ModuleSymbol(const std::string& module, const std::string& installedFolder,
                   const std::string& symbol, std::string& reason) {
  const std::string exe = ExecutablePath();
  const std::string dir = exe.substr(0, exe.find_last_of("\\/") + 1);
  // No module named: the executable itself holds the symbol (a toolkit linked in).
  HMODULE handle =
      module.empty() ? ::GetModuleHandleA(nullptr) : ::LoadLibraryA((dir + module).c_str());
  if (handle == nullptr && !installedFolder.empty())
    handle = ::LoadLibraryA((dir + installedFolder + "\\" + module).c_str());
  if (handle == nullptr) {
    reason = module + " cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
    return nullptr;
  }
  FARPROC found = ::GetProcAddress(handle, symbol.c_str());
  if (found == nullptr) reason = module + " has no " + symbol;
  return reinterpret_cast<void*>(found);
}

std::string SettingsFolder() {
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || *appData == '\0') return {};
  const std::string folder = std::string(appData) + "\\Downloader";
  if (!::CreateDirectoryA(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return {};
  return folder;
}

}  // namespace platform
