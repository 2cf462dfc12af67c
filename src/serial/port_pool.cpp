// Placeholder: the port pool is built by its own change.
#include "serial/port_pool.h"

#include "run/program.h"

void InitPortPool(Program&) {}
std::int32_t AcquirePort(Program&, const std::string&, std::uint32_t& errorCode) {
  errorCode = 0;
  return kNoPort;
}
