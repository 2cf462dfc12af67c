// A program's output handle as a real file in a fresh folder, read back byte for byte.
#pragma once

#include <string>

#include "platform/platform.h"
#include "support/process.h"

namespace testing_support {

class OutputFile {
 public:
  // Creates the file, empty and open for writing.
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  platform::Handle handle() const { return handle_; }
  const std::string& path() const { return path_; }
  // Starts again with an empty file and a new handle.
  platform::Handle Restart();
  void Close();
  // Everything written so far.
  std::string Contents() const { return ReadAll(path_); }

 private:
  TempDir dir_;
  std::string path_;
  platform::Handle handle_ = platform::kInvalidHandle;
};

// Creates (or empties) a file and opens it for writing; the reader may read it while it
// is open. kInvalidHandle when that fails.
platform::Handle CreateFileForWriting(const std::string& path);

}  // namespace testing_support
