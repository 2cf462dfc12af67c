// One job: obtain, accept and use an image.
#pragma once

#include <string>

#include "image/object_image.h"

struct Program;

// Reads the object file's first 19392 bytes into `image`; what a short file lacks reads as
// zero and `complete` is false (the acceptance tests take it). False when the file cannot
// be opened, with the text that says why in `failure`.
bool ReadObjectFile(const std::string& fileName, image::ObjectImage& image, bool& complete,
                    std::string& failure);

bool LoadEmbeddedImage(Program& program);
void ProcessImage(Program& program);
// The job's download of the accepted image, with a progress window of its own; the
// image's product names its model from now on.
void DownloadImage(Program& program);
