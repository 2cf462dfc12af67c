// Placeholder: the run sequence is built by its own change.
#include "run/run_sequence.h"

int RunSequence(Program&, const std::vector<std::string>&) { return 0; }
