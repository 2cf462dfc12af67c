// Taking an image from its file as a job does: the read, then the acceptance tests, in
// the order and with the texts of the tool, for the tool's jobs and the station alike.
#pragma once

#include <optional>
#include <string>

#include "image/object_image.h"
#include "report/status_catalogue.h"

namespace report {

// What taking an image came to: accepted, or the fault that refuses it.
struct ImageLoad {
  std::optional<StatusLine> fault;  // 011, 012, 013 or 014
  std::string unreadable;           // the file exists but cannot be opened: its uncoded text

  bool Accepted() const { return !fault && unreadable.empty(); }
  // The refusal's text: "NNN-..." or the uncoded one.
  std::string Text() const;
};

// Reads the object file's first 19392 bytes into `image`; what a short file lacks reads as
// zero and `complete` is false (the acceptance tests take it). False when the file cannot
// be opened, with the text that says why in `failure`.
bool ReadObjectFile(const std::string& fileName, image::ObjectImage& image, bool& complete,
                    std::string& failure);

// The acceptance of an image read from `fileName` (empty for the embedded one); an
// accepted image has its checksum replaced by the full-image CRC.
ImageLoad AcceptImage(image::ObjectImage& image, const std::string& fileName, bool complete);
// Reads `fileName`, which exists, and accepts what it holds.
ImageLoad ReadAndAcceptImage(const std::string& fileName, image::ObjectImage& image);
// The same for a file named by the user: a folder cannot be opened as an image, 011 when
// nothing is there; both name the file as `shownName` (the name as the texts echo it).
ImageLoad LoadImageFile(const std::string& fileName, image::ObjectImage& image,
                        const std::string& shownName);

}  // namespace report
