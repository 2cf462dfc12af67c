// Placeholder: the download is built by its own change.
#include "download/download.h"

int SelectDevice(Program&) { return kNoTarget; }
bool DownloadSlot(Program&, std::uint8_t, int, std::int32_t) { return false; }
void RunDownload(Program&) {}
