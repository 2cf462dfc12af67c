// Windows builds show the system's own dialogs.
#include "app/toolkit.h"
#include "toolkit/win32/win32_gui.h"

std::unique_ptr<Toolkit> MakeToolkit() { return std::make_unique<Win32Gui>(); }
