/*
 * Opens a file for writing, emptied if it exists, and reports failure as the platform's invalid
 * handle.
 */
#include <fcntl.h>

#include "support/output_file.h"

namespace testing_support {

platform::Handle CreateFileForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? platform::kInvalidHandle : static_cast<platform::Handle>(fd);
}

}  // namespace testing_support
