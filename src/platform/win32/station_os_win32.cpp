// Windows form of the station's OS services.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/station_os.h"

namespace platform {
namespace {

int ComNumber(const char* name) {
  if (_strnicmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') return 0;
  int n = 0;
  for (const char* p = name + 3; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 999) return 0;
    n = n * 10 + (*p - '0');
  }
  return n;
}

std::function<void()>& InterruptHandler() {
  static std::function<void()> handler;
  return handler;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The system runs this on a thread of its own; the station's handler only sets
  // flags and wakes its main thread, so it is short.
  if (InterruptHandler()) InterruptHandler()();
  return TRUE;
}

}  // namespace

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
    if (const int n = ComNumber(p)) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<std::string> names;
  for (int n : numbers) names.push_back("COM" + std::to_string(n));
  return names;
}

void WatchInterrupts(std::function<void()> onInterrupt) {
  InterruptHandler() = std::move(onInterrupt);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool OutputIsDrawableTerminal() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return false;
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int OutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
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

bool SizedThread::Start(std::function<void()> body, std::size_t stackBytes) {
  if (impl_->thread != nullptr) return false;
  impl_->body = std::move(body);
  // The size is what the thread reserves, not what it commits at once.
  impl_->thread = ::CreateThread(nullptr, stackBytes, &Impl::Run, impl_.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return impl_->thread != nullptr;
}

bool SizedThread::Joinable() const { return impl_->thread != nullptr; }

void SizedThread::Join() {
  if (impl_->thread == nullptr) return;
  ::WaitForSingleObject(impl_->thread, INFINITE);
  ::CloseHandle(impl_->thread);
  impl_->thread = nullptr;
}

}  // namespace platform
