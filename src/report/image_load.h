// Taking an image from its file, for the tool's jobs and the station alike.
#pragma once

#include <string>

#include "image/object_image.h"

namespace report {

// Reads the object file's first 19392 bytes into `image`; what a short file lacks reads as
// zero and `complete` is false (the acceptance tests take it). False when the file cannot
// be opened, with the text that says why in `failure`.
bool ReadObjectFile(const std::string& fileName, image::ObjectImage& image, bool& complete,
                    std::string& failure);

}  // namespace report
