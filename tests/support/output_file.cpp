/*
 * Keeps at most one open handle on a file in a temporary folder and replaces it on restart.
 */
#include "support/output_file.h"

#include <stdexcept>

namespace testing_support {

OutputFile::OutputFile() : path_(dir_.File("out")) { Restart(); }

OutputFile::~OutputFile() { Close(); }

platform::Handle OutputFile::Restart() {
  Close();
  handle_ = CreateFileForWriting(path_);
  if (handle_ == platform::kInvalidHandle) throw std::runtime_error("cannot create " + path_);
  return handle_;
}

void OutputFile::Close() {
  if (handle_ != platform::kInvalidHandle) platform::CloseHandle(handle_);
  // Forgetting the handle makes a second Close, such as the destructor's, do nothing.
  handle_ = platform::kInvalidHandle;
}

}  // namespace testing_support
