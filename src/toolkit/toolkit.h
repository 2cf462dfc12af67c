// A toolkit: the dialogs, the event loop and the progress view, drawn by one window
// system. Each folder under toolkit/ implements it; app/ picks one.
#pragma once

#include "gui/gui.h"
#include "progress/progress_view.h"

class Toolkit : public Gui, public ProgressView {};
