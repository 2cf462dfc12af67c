// The system's own comm driver: Win32 COM ports, or the POSIX devices that stand in for
// them (ttys and RFC 2217 network ports, by port name). Declared without any OS header.
#pragma once

#include "comm/comm_device.h"

namespace platform {

comm::CommDriver& SystemCommDriver();

// The station's end at once: from now on every call on a port fails at once, a wait under
// way ends, and no port opens, so that each worker soon closes its port, which gives the
// port back (its settings, its exclusive mode).
void BreakOffPorts();

}  // namespace platform
