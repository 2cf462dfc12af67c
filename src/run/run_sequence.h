// The program's run sequence: one job, or the pipe loop, and the one handler that
// turns command-line faults into numbered messages. Returns the exit code: 0, also
// after a reported failure; 1 only when a fault of the tool itself ended the run.
#pragma once

#include <exception>
#include <string>
#include <vector>

struct Program;

// `arguments` are the process's arguments 1..n as the platform split them.
int RunSequence(Program& program, const std::vector<std::string>& arguments);

// ReadHandle and WriteHandle := the standard input and output handles, as returned.
void OpenStdHandles(Program& program);

// The one handler at the end of the run: reports a fault that ended the run and
// returns the exit code for it.
int ReportRunFault(Program& program, std::exception_ptr fault);
