// Placeholder: the status reporting is built by its own change.
#include "report/report.h"

void ReportStatus(Program&, StatusKind, const std::string&) {}
void ReportError(Program&, const std::string&) {}
bool PipeWrite(Program&, const std::string&) { return false; }
std::int32_t LeadingNumber(const std::string&) { return 0; }
void Delay(std::int32_t) {}
std::int32_t Min(std::int32_t a, std::int32_t b) { return b > a ? a : b; }
