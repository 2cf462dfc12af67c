/*
 * Classifies a handle by GetFileType; the invalid value and zero, an absent standard handle, both
 * give "none".
 */
#include <windows.h>

#include "platform/platform.h"

const char* HandleKind(platform::Handle h) {
  if (h == platform::kInvalidHandle || h == 0) return "none";
  switch (::GetFileType(reinterpret_cast<HANDLE>(h))) {
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "file";
    case FILE_TYPE_CHAR:
      return "char";
    default:
      return "unknown";
  }
}
