// Pipe mode: the master program and the command pipe.
#pragma once

#include <string>

struct Program;

void StartMasterProgram(Program& program);
bool ReadPipeCommand(Program& program);
bool PipeRead(Program& program, std::string& text);
