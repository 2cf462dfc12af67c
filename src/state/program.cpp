#include "state/program.h"

Program::Program(Gui& g, ProgressView& v, comm::CommDriver& c, Clock& k)
    : gui(g), progressView(v), comm(c), clock(k) {
  // The pool's messages have nowhere to go until the run connects them
  // (report::ConnectPortMessages).
  PortPool.Attach(&comm, {});
}

Program::~Program() = default;
