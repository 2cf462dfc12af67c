/*
 * Keeps a newly made file open with no share mode, so another open for reading fails with a
 * sharing violation until the destructor closes the handle and deletes the file. The system's own
 * wording of that error is kept as the reason.
 */
#include <windows.h>

#include "support/unreadable_file.h"

namespace testing_support {

UnreadableFile::UnreadableFile(const std::string& path) : path_(path) {
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  made_ = h != INVALID_HANDLE_VALUE;
  if (made_) held_ = reinterpret_cast<std::intptr_t>(h);
  char text[512];
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, ERROR_SHARING_VIOLATION, 0, text, sizeof text, nullptr);
  reason_.assign(text, n);
  while (!reason_.empty() &&
         (reason_.back() == '\r' || reason_.back() == '\n' || reason_.back() == ' ')) {
    reason_.pop_back();
  }
  // An empty reason, left when FormatMessage fails, gets no period.
  if (!reason_.empty() && reason_.back() != '.') reason_ += '.';
}

UnreadableFile::~UnreadableFile() {
  if (!made_) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(held_));
  ::DeleteFileA(path_.c_str());
}

}  // namespace testing_support
