// A box of the tool's own for a text whose lines hold tabs (the help text): a dialog with
// the text in two columns that line up, sized to the text, and one OK button. The
// system's box expands tabs to fixed stops that a proportional font does not meet.
#pragma once

#include <windows.h>

#include <string>

namespace win32gui {

// The text's part keeps the text byte for byte, under the identifier a system box
// gives its text.
inline constexpr int kTabbedBoxTextId = 0xFFFF;

// Shows the box modally over `owner` (may be null) with `caption`; returns when closed.
void RunTabbedBox(HWND owner, const std::string& text, const std::string& caption);

}  // namespace win32gui
