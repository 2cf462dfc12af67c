#include "report/image_load.h"

#include <algorithm>

#include "platform/platform.h"
#include "report/status_catalogue.h"

namespace report {

bool ReadObjectFile(const std::string& fileName, image::ObjectImage& image, bool& complete,
                    std::string& failure) {
  const platform::FileRead read = platform::ReadFileHead(fileName, image::kImageSize);
  if (!read.opened) {
    failure = report::FileOpenFailureText(fileName, read.reason);
    return false;
  }
  // No byte of another image may stand in for what a cut-off file lacks: the rest is
  // zero, and the acceptance refuses such a record at the latest at its checksum.
  image.bytes.fill(0);
  std::copy(read.bytes.begin(), read.bytes.end(), image.bytes.begin());
  complete = read.complete;
  return true;
}

}  // namespace report
