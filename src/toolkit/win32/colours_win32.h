// Read-only texts and edits of the tool's windows stand on the button face, as their
// panels do.
#pragma once

#include <windows.h>

namespace win32gui {

// The answer to WM_CTLCOLORSTATIC / WM_CTLCOLOREDIT for such a control.
inline LRESULT ButtonFaceColours(WPARAM wParam) {
  HDC dc = reinterpret_cast<HDC>(wParam);
  ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace win32gui
