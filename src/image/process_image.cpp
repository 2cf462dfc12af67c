// Placeholder: image loading is built by its own change.
#include "image/process_image.h"

bool LoadEmbeddedImage(Program&) { return false; }
void ProcessImage(Program&) {}
