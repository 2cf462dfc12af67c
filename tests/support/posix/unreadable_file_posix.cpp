/*
 * Places a FIFO at the path as something other than a regular file, and unlinks it only if created
 * here.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "support/unreadable_file.h"

namespace testing_support {

UnreadableFile::UnreadableFile(const std::string& path) : path_(path) {
  made_ = ::mkfifo(path.c_str(), 0600) == 0;
  reason_ = "Not a regular file.";
}

UnreadableFile::~UnreadableFile() {
  if (made_) ::unlink(path_.c_str());
}

}  // namespace testing_support
