// Where a box goes that speaks of a window: beside it or below it where the screen has
// the room, so that the rows and gauges it speaks of stay in view. Portable; each
// toolkit measures the screen, the window and the box and moves the box there.
#pragma once

#include <algorithm>

#include "gui/rect.h"

namespace gui {

// The room between the window and a box placed beside it.
inline constexpr int kBoxGap = 8;

// Header only: the Qt module uses it, and the module resolves only what the tool itself
// links.

namespace box_place_detail {

inline bool Inside(const Rect& room, const Rect& r) {
  return r.left >= room.left && r.top >= room.top && r.left + r.width <= room.left + room.width &&
         r.top + r.height <= room.top + room.height;
}

// Slides `at` into [low, high - size], keeping it at `low` where the size does not fit.
inline int Slide(int at, int low, int high, int size) {
  return std::max(low, std::min(at, high - size));
}

inline long long Overlap(const Rect& a, const Rect& b) {
  const int w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const int h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? static_cast<long long>(w) * h : 0;
}

}  // namespace box_place_detail

// The place of a box of `width` × `height` (outer sizes) that speaks of `window`, on a
// screen whose free area is `room`: to the right of the window, below it, to its left
// or above it, the first of these where the whole box lies in the room (slid along the
// window's edge as far as it must be to stay on the screen); where none has the room,
// the place in the room that covers the least of the window. The result's size is the
// box's.
inline Rect PlaceBoxBeside(const Rect& room, const Rect& window, int width, int height) {
  using namespace box_place_detail;
  const int roomRight = room.left + room.width, roomBottom = room.top + room.height;
  const int top = Slide(window.top, room.top, roomBottom, height);
  const int left = Slide(window.left, room.left, roomRight, width);
  const Rect candidates[] = {
      {window.left + window.width + kBoxGap, top, width, height},   // right
      {left, window.top + window.height + kBoxGap, width, height},  // below
      {window.left - kBoxGap - width, top, width, height},          // left
      {left, window.top - kBoxGap - height, width, height},         // above
  };
  for (const Rect& c : candidates) {
    if (Inside(room, c)) return c;
  }
  // No side has the room: each place slid onto the screen, the one that hides least.
  Rect best{};
  long long least = -1;
  for (const Rect& c : candidates) {
    const Rect on{Slide(c.left, room.left, roomRight, width),
                  Slide(c.top, room.top, roomBottom, height), width, height};
    const long long covered = Overlap(on, window);
    if (least < 0 || covered < least) {
      least = covered;
      best = on;
    }
  }
  return best;
}

}  // namespace gui
