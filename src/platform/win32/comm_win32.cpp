// Win32 COM ports under the serial port class: each call is the system call of
// the same name on the port's handle. A port whose device went away (a USB adapter
// pulled, the line behind a virtual port closed) fails its reads at once, with an error
// or with nothing long before their time: from then on every call fails at once, so
// that the exchange ends instead of going round on a line that is gone.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "comm/comm_device.h"
#include "comm/comm_trace.h"
#include "comm/timeouts_in_effect.h"
#include "platform/comm_driver.h"
#include "platform/platform.h"

namespace platform {
namespace {

using namespace comm;

// The DCB's flag word (fBinary ... fAbortOnError, fDummy2) is the 32-bit word
// right behind BaudRate; it is copied as one word.
constexpr std::size_t kFlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == kFlagWordOffset + sizeof(DWORD),
              "the DCB flag word is one DWORD");

// A read that asked to wait this long at least and came back empty in under a tenth of
// that was not timed out: the device had nothing to give, ever.
constexpr DWORD kShortestTimedReadMs = 20;

// The one owner of a handle: closed once, never copied.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The station's end at once (BreakOffPorts): calls under way end by their timeouts,
// every later one fails at once.
std::atomic<bool> brokenOff{false};

class Win32CommDevice : public CommDevice {
 public:
  explicit Win32CommDevice(HANDLE handle) : handle_(handle) {
    std::memset(&dcb_, 0, sizeof dcb_);
    dcb_.DCBlength = sizeof dcb_;
  }

  bool GetCommState(Dcb& dcb) override {
    DCB state;
    std::memset(&state, 0, sizeof state);
    state.DCBlength = sizeof state;
    if (gone_ || !::GetCommState(handle_.get(), &state)) return false;
    // Kept whole, so that a later SetCommState changes only the fields set here.
    dcb_ = state;
    haveDcb_ = true;
    dcb.BaudRate = state.BaudRate;
    dcb.ByteSize = state.ByteSize;
    dcb.Parity = state.Parity;
    dcb.StopBits = state.StopBits;
    std::memcpy(&dcb.Flags, reinterpret_cast<const char*>(&state) + kFlagWordOffset,
                sizeof dcb.Flags);
    return true;
  }

  bool SetCommState(const Dcb& dcb) override {
    if (!haveDcb_) {
      Dcb ignored;
      if (!GetCommState(ignored)) return false;
    }
    DCB state = dcb_;
    state.BaudRate = dcb.BaudRate;
    state.ByteSize = dcb.ByteSize;
    state.Parity = dcb.Parity;
    state.StopBits = dcb.StopBits;
    std::memcpy(reinterpret_cast<char*>(&state) + kFlagWordOffset, &dcb.Flags, sizeof dcb.Flags);
    if (gone_ || !::SetCommState(handle_.get(), &state)) return false;
    dcb_ = state;
    return true;
  }

  // Recorded, and applied where it counts: before a write, and then only when its
  // write values differ from those in effect (see TimeoutsInEffect).
  bool SetCommTimeouts(const CommTimeouts& t) override {
    if (gone_) return false;
    timeouts_.Set(t);
    return true;
  }

  // The deadline becomes the read values of the COMMTIMEOUTS (the write values stay as
  // they are in effect); they are applied only when they differ from those in effect.
  bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got,
                const Deadline& deadline) override {
    got = 0;
    if (gone_ || brokenOff.load()) return false;
    if (const auto wanted = timeouts_.ForRead(deadline)) Apply(*wanted);
    DWORD read = 0;
    const ULONGLONG start = ::GetTickCount64();
    const BOOL ok = ::ReadFile(handle_.get(), data, count, &read, nullptr);
    got = read;
    if (!ok) {
      gone_ = true;
      return read > 0;
    }
    const bool waits =
        deadline.kind == Deadline::Kind::kWithin && deadline.ms >= kShortestTimedReadMs;
    if (read == 0 && count > 0 && waits && ::GetTickCount64() - start < deadline.ms / 10) {
      gone_ = true;
      return false;
    }
    return true;
  }

  bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) override {
    written = 0;
    if (gone_ || brokenOff.load()) return false;
    if (const auto wanted = timeouts_.ForWrite()) Apply(*wanted);
    DWORD done = 0;
    const BOOL ok = ::WriteFile(handle_.get(), data, count, &done, nullptr);
    written = done;
    if (!ok && ::GetLastError() != ERROR_TIMEOUT) gone_ = true;
    return ok != 0;
  }

  bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    DWORD flags = 0;
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    const BOOL ok = !gone_ && ::ClearCommError(handle_.get(), &flags, &status);
    errors = flags;
    inQueue = ok ? status.cbInQue : 0;
    return ok != 0;
  }

  bool EscapeCommFunction(std::uint32_t function) override {
    return !gone_ && ::EscapeCommFunction(handle_.get(), function) != 0;
  }

  bool GetCommModemStatus(std::uint32_t& status) override {
    DWORD word = 0;
    const BOOL ok = !gone_ && ::GetCommModemStatus(handle_.get(), &word);
    // A failed query reports no line as on.
    status = ok ? word : 0;
    return ok != 0;
  }

 private:
  bool Apply(const CommTimeouts& t) {
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = t.ReadIntervalTimeout;
    timeouts.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
    timeouts.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
    timeouts.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
    timeouts.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
    if (::SetCommTimeouts(handle_.get(), &timeouts) == 0) return false;
    timeouts_.Applied(t);
    return true;
  }

  UniqueHandle handle_;
  DCB dcb_;
  bool haveDcb_ = false;
  TimeoutsInEffect timeouts_;  // those last set and those in effect on the handle
  bool gone_ = false;          // the device went away
};

class Win32CommDriver : public CommDriver {
 public:
  std::unique_ptr<CommDevice> Open(const std::string& portName, std::uint32_t& error) override {
    // Through the device namespace: COM10 and above exist only there.
    const std::string path = "\\\\.\\" + portName;
    if (brokenOff.load()) {
      error = ERROR_OPERATION_ABORTED;
      return nullptr;
    }
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::unique_ptr<CommDevice> device;
    if (handle == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
    } else {
      error = 0;
      device = std::make_unique<Win32CommDevice>(handle);
    }
    // The line trace for people debugging a bench: DOWNLOADER_TRACE names the ports.
    if (!TraceNamed(std::getenv("DOWNLOADER_TRACE"), portName)) return device;
    const TraceOutput toStandardError{[](const std::string& line) {
                                        platform::WriteFile(platform::StdError(), line.data(),
                                                            line.size());
                                      },
                                      [] { return platform::TickCount(); }};
    return TraceOpened(std::move(device), portName, path, error, toStandardError);
  }
};

}  // namespace

comm::CommDriver& SystemCommDriver() {
  static Win32CommDriver driver;
  return driver;
}

void BreakOffPorts() { brokenOff.store(true); }

}  // namespace platform
