// Win32 COM ports under the serial port class: each call is the system call of
// the same name on the port's handle.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/comm_device.h"

namespace serial {
namespace {

// The DCB's flag word (fBinary ... fAbortOnError, fDummy2) is the 32-bit word
// right behind BaudRate; it is copied as one word.
constexpr std::size_t kFlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == kFlagWordOffset + sizeof(DWORD),
              "the DCB flag word is one DWORD");

class Win32CommDevice : public CommDevice {
 public:
  explicit Win32CommDevice(HANDLE handle) : handle_(handle) {
    std::memset(&dcb_, 0, sizeof dcb_);
    dcb_.DCBlength = sizeof dcb_;
  }
  ~Win32CommDevice() override { ::CloseHandle(handle_); }
  Win32CommDevice(const Win32CommDevice&) = delete;
  Win32CommDevice& operator=(const Win32CommDevice&) = delete;

  bool GetCommState(Dcb& dcb) override {
    DCB state;
    std::memset(&state, 0, sizeof state);
    state.DCBlength = sizeof state;
    if (!::GetCommState(handle_, &state)) return false;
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
    if (!::SetCommState(handle_, &state)) return false;
    dcb_ = state;
    return true;
  }

  bool SetCommTimeouts(const CommTimeouts& t) override {
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = t.ReadIntervalTimeout;
    timeouts.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
    timeouts.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
    timeouts.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
    timeouts.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
    return ::SetCommTimeouts(handle_, &timeouts) != 0;
  }

  bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got) override {
    DWORD read = 0;
    const BOOL ok = ::ReadFile(handle_, data, count, &read, nullptr);
    got = read;
    return ok != 0;
  }

  bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) override {
    DWORD done = 0;
    const BOOL ok = ::WriteFile(handle_, data, count, &done, nullptr);
    written = done;
    return ok != 0;
  }

  bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    DWORD flags = 0;
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    const BOOL ok = ::ClearCommError(handle_, &flags, &status);
    errors = flags;
    inQueue = ok ? status.cbInQue : 0;
    return ok != 0;
  }

  bool EscapeCommFunction(std::uint32_t function) override {
    return ::EscapeCommFunction(handle_, function) != 0;
  }

  bool GetCommModemStatus(std::uint32_t& status) override {
    DWORD word = 0;
    const BOOL ok = ::GetCommModemStatus(handle_, &word);
    // A failed query reports no line as on.
    status = ok ? word : 0;
    return ok != 0;
  }

 private:
  HANDLE handle_;
  DCB dcb_;
  bool haveDcb_ = false;
};

class Win32CommDriver : public CommDriver {
 public:
  std::unique_ptr<CommDevice> Open(const std::string& portName, std::uint32_t& error) override {
    // Through the device namespace: COM10 and above exist only there.
    const std::string path = "\\\\.\\" + portName;
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      return nullptr;
    }
    error = 0;
    return std::make_unique<Win32CommDevice>(handle);
  }
};

}  // namespace

CommDriver& SystemCommDriver() {
  static Win32CommDriver driver;
  return driver;
}

}  // namespace serial
