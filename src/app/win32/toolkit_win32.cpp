// Windows builds show the system's own dialogs.
#include "app/toolkit.h"
#include "gui/win32/win32_gui.h"

std::unique_ptr<Gui> MakeToolkit() { return std::make_unique<Win32Gui>(); }
