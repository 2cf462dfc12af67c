// The small common interface under TSerial: the Windows communications calls the
// serial port class is written against, one implementation per kind of device
// (Win32 COM port, POSIX tty, RFC 2217 network port, scripted test port). Portable: the
// OS devices (platform/<os>/) implement it, the line trace wraps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace comm {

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
  bool operator==(const CommTimeouts&) const = default;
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

// Codes with bit 29 set are the application's own, a space no system code uses. A
// device that fails with a C errno value that means neither of the two above puts it
// there, so that it is never read as a system code (EIO is 5, as "in use" is).
inline constexpr std::uint32_t kApplicationCodeBit = 0x20000000u;
constexpr std::uint32_t ErrnoCode(int value) {
  return kApplicationCodeBit | static_cast<std::uint32_t>(value);
}
// A port whose name leads to something that is no serial port (an entry of a ports
// folder can lead anywhere): what it is instead, as application codes above every
// errno value.
inline constexpr std::uint32_t kErrorNotTtyRegularFile = kApplicationCodeBit | 0x100001u;
inline constexpr std::uint32_t kErrorNotTtyFifo = kApplicationCodeBit | 0x100002u;
inline constexpr std::uint32_t kErrorNotTtySocket = kApplicationCodeBit | 0x100003u;
inline constexpr std::uint32_t kErrorNotTtyDevice = kApplicationCodeBit | 0x100004u;
// The system's text for an errno value carried as an application code ("Input/output
// error" for EIO), what a port is instead of a serial port for the codes above
// ("Not a serial port but a regular file"); empty for every other code.
std::string ApplicationCodeText(std::uint32_t code);

// How long one read may take, from the call on: it returns at once with what is waiting
// (Now), once `count` bytes came or `ms` passed (Within), or once `count` bytes came
// (Unbounded). Each device maps it to its own OS call (Win32: its COMMTIMEOUTS; POSIX:
// the poll of its descriptor).
struct Deadline {
  enum class Kind { kNow, kWithin, kUnbounded };
  Kind kind = Kind::kNow;
  std::uint64_t ms = 0;

  static Deadline Now() { return {Kind::kNow, 0}; }
  static Deadline Within(std::uint64_t ms) { return {Kind::kWithin, ms}; }
  static Deadline Unbounded() { return {Kind::kUnbounded, 0}; }
  bool operator==(const Deadline&) const = default;
};

// The deadline COMMTIMEOUTS give a read of `count` bytes: ReadInterval MAXDWORD with
// the other read values 0 takes what waits; otherwise the total (multiplier times count
// plus constant), where 0 is no limit.
Deadline ReadDeadlineFor(const CommTimeouts& timeouts, std::uint32_t count);

// One open device. A read ends by its deadline; a write follows the COMMTIMEOUTS last
// set and waits at most the write total (0: no limit). A device owns what the system
// gave it (a handle, a descriptor): it is never copied.
class CommDevice {
 public:
  CommDevice() = default;
  CommDevice(const CommDevice&) = delete;
  CommDevice& operator=(const CommDevice&) = delete;
  virtual ~CommDevice() = default;
  virtual bool GetCommState(Dcb& dcb) = 0;
  virtual bool SetCommState(const Dcb& dcb) = 0;
  virtual bool SetCommTimeouts(const CommTimeouts& timeouts) = 0;
  virtual bool ReadFile(void* data, std::uint32_t count, std::uint32_t& got,
                        const Deadline& deadline) = 0;
  virtual bool WriteFile(const void* data, std::uint32_t count, std::uint32_t& written) = 0;
  // Line-error flags and the number of bytes waiting in the input queue.
  virtual bool ClearCommError(std::uint32_t& errors, std::uint32_t& inQueue) = 0;
  virtual bool EscapeCommFunction(std::uint32_t function) = 0;
  virtual bool GetCommModemStatus(std::uint32_t& status) = 0;
  // What was just written is answered in full `characterTimes` character times after the
  // write (its echo and the reply behind it): the next read may sleep until then before
  // it looks, one wake-up for the whole answer instead of one per byte. The read's
  // deadline stays as it was. A device whose reads wake once anyway ignores it.
  virtual void AnswerDue(std::uint32_t characterTimes) { (void)characterTimes; }
};

// Opens devices by port name (CreateFileA). On failure returns null and sets
// `error` to the system code (2: no such port, 5: in use, anything else: its own, or an
// application code for a failure that has no system code).
class CommDriver {
 public:
  virtual ~CommDriver() = default;
  virtual std::unique_ptr<CommDevice> Open(const std::string& portName, std::uint32_t& error) = 0;
};

}  // namespace comm
