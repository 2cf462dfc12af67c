#include "report/image_load.h"

#include <algorithm>

#include "image/image_check.h"
#include "platform/platform.h"

namespace report {

std::string ImageLoad::Text() const { return fault ? StatusText(*fault) : unreadable; }

bool ReadObjectFile(const std::string& fileName, image::ObjectImage& image, bool& complete,
                    std::string& failure) {
  const platform::FileRead read = platform::ReadFileHead(fileName, image::kImageSize);
  if (!read.opened) {
    failure = FileOpenFailureText(fileName, read.reason);
    return false;
  }
  // No byte of another image may stand in for what a cut-off file lacks: the rest is
  // zero, and the acceptance refuses such a record at the latest at its checksum.
  image.bytes.fill(0);
  std::copy(read.bytes.begin(), read.bytes.end(), image.bytes.begin());
  complete = read.complete;
  return true;
}

ImageLoad AcceptImage(image::ObjectImage& image, const std::string& fileName, bool complete) {
  ImageLoad load;
  load.fault = AcceptanceFault(image, fileName, complete);
  if (!load.fault) image.SetChecksum(image::FullImageCrc(image));
  return load;
}

ImageLoad ReadAndAcceptImage(const std::string& fileName, image::ObjectImage& image) {
  ImageLoad load;
  bool complete = true;
  // The file is there (the existence test passed), so "not found" would mislead.
  if (!ReadObjectFile(fileName, image, complete, load.unreadable)) return load;
  return AcceptImage(image, fileName, complete);
}

ImageLoad LoadImageFile(const std::string& fileName, image::ObjectImage& image,
                        const std::string& shownName) {
  ImageLoad load;
  if (platform::FolderExists(fileName)) {
    load.unreadable = FileOpenFailureText(shownName, "It is a folder, not a file.");
    return load;
  }
  if (!platform::FileExists(fileName)) {
    load.fault = StatusLine{Status::kFileNotFound, {shownName}};
    return load;
  }
  return ReadAndAcceptImage(fileName, image);
}

}  // namespace report
