/*
 * Turns failure codes into text and timeout settings into one read's deadline, without touching a
 * device.
 */
#include "comm/comm_device.h"

#include <system_error>

namespace comm {

std::string ApplicationCodeText(std::uint32_t code) {
  if ((code & kApplicationCodeBit) == 0) return "";
  switch (code) {
    case kErrorNotTtyRegularFile:
      return "Not a serial port but a regular file";
    case kErrorNotTtyFifo:
      return "Not a serial port but a FIFO";
    case kErrorNotTtySocket:
      return "Not a serial port but a socket";
    case kErrorNotTtyDevice:
      return "Not a serial port but a device of another kind";
    default:
      break;
  }
  // Clearing bit 29 gives back the errno value: 0x20000005 becomes 5.
  return std::generic_category().message(static_cast<int>(code & ~kApplicationCodeBit));
}

Deadline ReadDeadlineFor(const CommTimeouts& timeouts, std::uint32_t count) {
  // Tested before the total, which is 0 here too and would otherwise mean waiting without limit.
  if (timeouts.ReadIntervalTimeout == kMaxDword && timeouts.ReadTotalTimeoutMultiplier == 0 &&
      timeouts.ReadTotalTimeoutConstant == 0) {
    return Deadline::Now();
  }
  // Widened before multiplying, as the product can pass 32 bits; 10 ms times 100 bytes plus 500
  // gives 1500.
  const std::uint64_t total =
      static_cast<std::uint64_t>(timeouts.ReadTotalTimeoutMultiplier) * count +
      timeouts.ReadTotalTimeoutConstant;
  return total == 0 ? Deadline::Unbounded() : Deadline::Within(total);
}

}  // namespace comm
