#include "state/port_pool.h"

#include <mutex>

#include "state/program.h"

namespace {

constexpr std::int32_t kPoolOrder[] = {0, -1, -2, -3};

}  // namespace

std::int32_t AcquirePort(Program& program, const std::string& name, std::uint32_t& errorCode) {
  errorCode = 0;
  std::int32_t chosen = kNoPort;
  {
    std::lock_guard<std::mutex> lock(program.PoolLock);
    for (const std::int32_t index : kPoolOrder) {
      TSerial& port = program.Port(index);
      // Reserved before Active: an Open in progress on another thread sets Active and
      // only then clears Reserved, so this order never sees both false for an entry in use.
      if (!port.Reserved && !port.Active) {
        port.Reserved = true;
        chosen = index;
        break;
      }
    }
  }
  if (chosen == kNoPort) return kNoPort;
  std::uint32_t openError = 0;
  if (!program.Port(chosen).Open(name, "9600", "None", "8", "Off", false, openError)) {
    errorCode = openError;
    return kNoPort;
  }
  return chosen;
}
