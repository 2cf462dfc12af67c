// Placeholder: the switch parser is built by its own change.
#include "run/arguments.h"

std::uint16_t ModeFlagTable(std::uint8_t) { return 0; }
void CollectCommandLine(Program&, const std::vector<std::string>&) {}
void ParseArguments(Program&) {}
void ShowHelp(Program&) { throw EHelp(""); }
