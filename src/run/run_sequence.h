// The program's run sequence: one job, or the pipe loop, and the one handler that
// turns command-line faults into numbered messages. Returns the exit code.
#pragma once

#include <string>
#include <vector>

struct Program;

int RunSequence(Program& program, const std::vector<std::string>& arguments);
