#include "state/program.h"

Program::Program(Gui& g, serial::CommDriver& c) : gui(g), comm(c) {
  // The pool's messages have nowhere to go until the run connects them
  // (report::ConnectPortMessages).
  PortPool.Attach(&comm, {});
}

Program::~Program() = default;
