#include "state/program.h"

#include "progress/progress_form.h"
#include "report/report.h"

namespace {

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

Program::Program(Gui& g, serial::CommDriver& c)
    : gui(g), comm(c), ProgressForm(std::make_unique<TProgressForm>(gui, PortList, ObjectImage)) {
  PortPool.Attach(&comm, [this](const std::string& text) { ReportPortMessage(*this, text); });
}

Program::~Program() = default;
