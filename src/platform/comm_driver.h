// The system's own comm driver: Win32 COM ports, or the POSIX devices that stand in for
// them (ttys and RFC 2217 network ports, by port name). Declared without any OS header.
#pragma once

#include "comm/comm_device.h"

namespace platform {

comm::CommDriver& SystemCommDriver();

}  // namespace platform
