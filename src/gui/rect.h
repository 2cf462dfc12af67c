// A place and size in pixels, as the window models give them to the toolkits.
#pragma once

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};
