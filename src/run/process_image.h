// One job: obtain, accept and use an image.
#pragma once

#include <string>

#include "image/object_image.h"
#include "report/status_catalogue.h"

struct Program;

// Reads the object file's first 19392 bytes into `image`. The text of the fault (011 for
// a file that cannot be opened, 012 for one cut short) with its status, or "" when the
// whole record was read; the acceptance tests are not run here.
std::string ReadObjectFile(const std::string& fileName, image::ObjectImage& image,
                           report::Status& status);

bool LoadEmbeddedImage(Program& program);
void ProcessImage(Program& program);
