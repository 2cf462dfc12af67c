// A file that exists yet cannot be opened for reading, on every system the tests run on
// and also for root: on POSIX a FIFO (only a regular file is read), on Windows a file
// that this process holds open without sharing.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  bool made() const { return made_; }
  // The reason the tool gives for it, as the system words it.
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  bool made_ = false;
  std::intptr_t held_ = -1;
  std::string reason_;
};

}  // namespace testing_support
