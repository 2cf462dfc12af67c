// The slot transfer: one program slot, packet by packet, each answered by the module.
#include "download/download.h"
#include "run/program.h"

bool DownloadSlot(Program&, std::uint8_t, int, std::int32_t) { return false; }
