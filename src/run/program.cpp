#include "run/program.h"

#include "progress/progress_form.h"
#include "serial/port_pool.h"

Program::Program(Gui& g, serial::CommDriver& c)
    : gui(g), comm(c), ProgressForm(std::make_unique<TProgressForm>(*this)) {
  InitPortPool(*this);
}

Program::~Program() = default;
