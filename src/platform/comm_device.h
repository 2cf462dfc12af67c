// The small common interface under TSerial: the Windows communications calls the
// serial port class is written against, one implementation per kind of device
// (Win32 COM port, POSIX tty, RFC 2217 network port, scripted test port).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace serial {

// The DCB fields the serial port class sets; everything else a device keeps.
struct Dcb {
  std::uint32_t BaudRate = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // NOPARITY 0, ODDPARITY 1, EVENPARITY 2
  std::uint8_t StopBits = 0;  // ONESTOPBIT 0
  std::uint32_t Flags = 0;    // fBinary ... fAbortOnError; 0 = no flow control
};

// COMMTIMEOUTS, in the system's order.
struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};
inline constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

// EscapeCommFunction codes.
enum EscapeFunction : std::uint32_t {
  kSetRts = 3,
  kClrRts = 4,
  kSetDtr = 5,
  kClrDtr = 6,
  kSetBreak = 8,
  kClrBreak = 9,
};

// GetCommModemStatus bits.
inline constexpr std::uint32_t kMsCtsOn = 0x10;
inline constexpr std::uint32_t kMsDsrOn = 0x20;
inline constexpr std::uint32_t kMsRingOn = 0x40;
inline constexpr std::uint32_t kMsRlsdOn = 0x80;

// Open-failure codes the callers tell apart.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;

// One open device. Reads and writes follow the COMMTIMEOUTS semantics last set:
// ReadInterval MAXDWORD with the other read values 0 returns at once with what is
// waiting; otherwise a read waits until `count` bytes came or the total constant
// passed. A write waits at most the write constant (0: no limit).
class CommDevice {
 public:
  virtual ~CommDevice() = default;
  virtual bool GetCommState(Dcb& dcb) = 0;
  virtual bool SetCommState(const Dcb& dcb) = 0;
  virtual bool SetCommTimeouts(const CommTimeouts& timeouts) = 0;
  virtual bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got) = 0;
  virtual bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) = 0;
  // Line-error flags and the number of bytes waiting in the input queue.
  virtual bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) = 0;
  virtual bool EscapeCommFunction(std::uint32_t function) = 0;
  virtual bool GetCommModemStatus(std::uint32_t& status) = 0;
};

// Opens devices by port name (CreateFileA). On failure returns null and sets
// `error` to the system code (2: no such port, 5: in use, anything else: its own).
class CommDriver {
 public:
  virtual ~CommDriver() = default;
  virtual std::unique_ptr<CommDevice> Open(const std::string& portName, std::uint32_t& error) = 0;
};

// The platform's own driver (Win32 COM ports, or the POSIX stand-in for them).
CommDriver& SystemCommDriver();

}  // namespace serial
