// Where a box goes that speaks of a window: beside it or below it where the screen has
// the room, so that the rows and gauges it speaks of stay in view. Portable; each
// toolkit measures the screen, the window and the box and moves the box there.
#pragma once

#include "gui/rect.h"

namespace gui {

// The room between the window and a box placed beside it.
inline constexpr int kBoxGap = 8;

// The place of a box of `width` × `height` (outer sizes) that speaks of `window`, on a
// screen whose free area is `room`: to the right of the window, below it, to its left
// or above it, the first of these where the whole box lies in the room (slid along the
// window's edge as far as it must be to stay on the screen); where none has the room,
// the place in the room that covers the least of the window. The result's size is the
// box's.
Rect PlaceBoxBeside(const Rect& room, const Rect& window, int width, int height);

}  // namespace gui
