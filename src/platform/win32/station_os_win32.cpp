// Windows form of the station's OS services.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "comm/port_name.h"
#include "platform/station_os.h"

namespace platform {
namespace {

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
    if (const int n = comm::ComNumber(p)) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<std::string> names;
  for (int n : numbers) names.push_back(comm::ComName(n));
  return names;
}

// A COM name is the device itself: two names are two devices.
PortDevice DeviceOfPort(const std::string& portName) { return {portName, portName}; }

// Handles are not counted against a per-process limit that a station could reach.
std::uint64_t RaiseOpenFileLimit() { return 0; }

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

}  // namespace platform
