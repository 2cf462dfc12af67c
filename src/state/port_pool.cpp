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
      // Reserved before Active: an Open in progress on another thread sets Active before
      // the pool clears Reserved, so this order never sees both false for an entry in use.
      if (!port.Reserved && !port.Active) {
        port.Reserved = true;
        chosen = index;
        break;
      }
    }
  }
  if (chosen == kNoPort) return kNoPort;
  TSerial& port = program.Port(chosen);
  std::uint32_t openError = 0;
  const bool opened = port.Open(name, "9600", "None", "8", "Off", false, openError);
  // Whichever way Open returned (opened, failed at the system, or refused the name
  // before it), the mark goes: an opened entry now counts by Active, any other is free.
  port.Reserved = false;
  if (!opened) {
    errorCode = openError;
    return kNoPort;
  }
  return chosen;
}
