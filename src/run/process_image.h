// One job: obtain, accept and use an image.
#pragma once

#include <string>

#include "image/object_image.h"

struct Program;

bool LoadEmbeddedImage(Program& program);
void ProcessImage(Program& program);
// The job's download of the accepted image, with a progress window of its own; the
// image's product names its model from now on.
void DownloadImage(Program& program);
