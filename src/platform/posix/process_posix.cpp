// Placeholder: pipes and the master program are built with pipe mode.
#include "platform/platform.h"

namespace platform {
bool CreatePipe(Handle&, Handle&, std::uint32_t, bool, bool) { return false; }
bool StartProcess(const std::string&, Handle, Handle) { return false; }
}  // namespace platform
