// The toolkit this build reaches, chosen by one small file per OS.
#pragma once

#include <memory>

#include "toolkit/toolkit.h"

std::unique_ptr<Toolkit> MakeToolkit();
