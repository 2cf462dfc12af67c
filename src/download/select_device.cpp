// Device selection: which scanned port receives the image.
#include "download/download.h"
#include "run/program.h"

int SelectDevice(Program&) { return kNoTarget; }
