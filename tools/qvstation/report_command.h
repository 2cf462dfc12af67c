// `qvstation report [--csv] LOG...`: the totals and yields of a line's logs.
#pragma once

#include <string>
#include <vector>

// The words after "report"; the exit status.
int RunReport(const std::vector<std::string>& words);
