/*
 * Creates or empties a file for writing and returns it as a platform handle, with the Win32
 * failure value turned into platform::kInvalidHandle.
 */
#include <windows.h>

#include "support/output_file.h"

namespace testing_support {

platform::Handle CreateFileForWriting(const std::string& path) {
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? platform::kInvalidHandle
                                   : reinterpret_cast<platform::Handle>(h);
}

}  // namespace testing_support
