// The controlling terminal of the process (/dev/tty), for the terminal presentation.
#pragma once

#include <memory>

#include "platform/terminal.h"

namespace platform::posix {

// Null when the process has no controlling terminal (cron, a service, setsid).
// While the object lives, Ctrl+C (and SIGTERM, SIGHUP, SIGQUIT) first puts the terminal
// back as it was found (settings, cursor shown, attributes reset) and then ends the
// process as the signal would; the kernel gives back the ports it held.
std::unique_ptr<Terminal> OpenControllingTerminal();

}  // namespace platform::posix
