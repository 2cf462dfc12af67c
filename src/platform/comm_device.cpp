/*
 * Gives the system's message for an error code that carries an errno value under
 * kApplicationCodeBit, and an empty text for other codes.
 */
#include "platform/comm_device.h"

#include <system_error>

namespace serial {

std::string ApplicationCodeText(std::uint32_t code) {
  if ((code & kApplicationCodeBit) == 0) return "";
  return std::generic_category().message(static_cast<int>(code & ~kApplicationCodeBit));
}

}  // namespace serial
