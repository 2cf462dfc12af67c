// No window system is reached from a POSIX build: the console stand-in serves.
#include "app/toolkit.h"
#include "gui/console/console_gui.h"

std::unique_ptr<Gui> MakeToolkit() { return std::make_unique<ConsoleGui>(); }
