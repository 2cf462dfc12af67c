// Pipe mode: the master program and the command pipe.
#pragma once

#include <string>

struct Program;

void StartMasterProgram(Program& program);
bool ReadPipeCommand(Program& program);
// One read of a command; `filled` when it filled the whole buffer.
bool PipeRead(Program& program, std::string& text, bool& filled);
