// Whether an X11 or Wayland display named in the environment answers, and the Qt
// platform that reaches it ("xcb", "wayland"); empty when none does. Checked before Qt
// starts, because Qt ends the process when its platform cannot connect.
#pragma once

#include <string>

namespace qtgui {

std::string ReachablePlatform();

}  // namespace qtgui
