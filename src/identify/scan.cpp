// Placeholder: the port scan is built by its own change.
#include "identify/scan.h"

void ScanPorts(Program&, std::uint8_t) {}
