/*
 * Classifies a descriptor by its fstat mode; sockets count as pipes, and a closed descriptor gives
 * "none".
 */
#include <sys/stat.h>

#include "platform/platform.h"

const char* HandleKind(platform::Handle h) {
  struct stat st {};
  if (h == platform::kInvalidHandle || fstat(static_cast<int>(h), &st) != 0) return "none";
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return "pipe";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISCHR(st.st_mode)) return "char";
  return "unknown";
}
