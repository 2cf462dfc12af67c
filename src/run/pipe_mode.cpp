// Placeholder: pipe mode is built by its own change.
#include "run/pipe_mode.h"

void StartMasterProgram(Program&) {}
bool ReadPipeCommand(Program&) { return false; }
bool PipeRead(Program&, std::string&) { return false; }
