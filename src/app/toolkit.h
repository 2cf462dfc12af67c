// The toolkit this build reaches, chosen by one small file per OS.
#pragma once

#include <memory>

#include "gui/gui.h"

std::unique_ptr<Gui> MakeToolkit();
