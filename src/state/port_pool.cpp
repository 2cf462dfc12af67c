#include "serial/port_pool.h"

#include <mutex>

#include "report/report.h"
#include "run/program.h"

namespace {

constexpr std::int32_t kPoolOrder[] = {0, -1, -2, -3};

// The port messages have no code and arise inside a job, so they are reported without
// EOT. A scan thread never writes a line or shows a dialog itself: the main thread
// does, in order with the scan results it publishes.
void ReportPortMessage(Program& program, const std::string& text) {
  if (std::this_thread::get_id() == program.MainThreadId) {
    ReportInJobError(program, text);
    return;
  }
  program.Inbox.Post([&program, text] { ReportInJobError(program, text); });
}

}  // namespace

void InitPortPool(Program& program) {
  for (TSerial& port : program.PortPool) {
    port.Attach(&program.comm,
                [&program](const std::string& text) { ReportPortMessage(program, text); });
  }
}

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
