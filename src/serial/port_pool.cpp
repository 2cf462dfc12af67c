#include "serial/port_pool.h"

namespace serial {

namespace {

constexpr PoolIndex kPoolOrder[] = {0, -1, -2, -3};

}  // namespace

void PortPool::Attach(comm::CommDriver* driver, const TSerial::ErrorSink& reportError) {
  for (TSerial& port : ports_) port.Attach(driver, reportError);
}

void PortPool::CloseAll() {
  for (TSerial& port : ports_) port.Close();
}

PoolIndex PortPool::AcquirePort(const std::string& name, std::uint32_t& errorCode) {
  errorCode = 0;
  PoolIndex chosen = kNoPort;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (const PoolIndex index : kPoolOrder) {
      TSerial& port = Port(index);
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
  TSerial& port = Port(chosen);
  std::uint32_t openError = 0;
  const bool opened = OpenWithPoolSettings(port, name, openError);
  // Whichever way Open returned (opened, failed at the system, or refused the name
  // before it), the mark goes: an opened entry now counts by Active, any other is free.
  port.Reserved = false;
  if (!opened) {
    errorCode = openError;
    return kNoPort;
  }
  return chosen;
}

bool OpenWithPoolSettings(TSerial& port, const std::string& name, std::uint32_t& openError) {
  return port.Open(name, "9600", "None", "8", "Off", false, openError);
}

}  // namespace serial
