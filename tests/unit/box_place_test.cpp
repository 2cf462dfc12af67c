// Where a box that speaks of the progress window opens: beside it or below it where the
// screen has the room, else where it hides the least of it.
#include "gui/box_place.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Overlaps(const Rect& a, const Rect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

TEST(PlaceBoxBeside, TheFirstSideWithRoomTakesTheBox) {
  const Rect screen{0, 0, 1024, 768};
  // The progress window at its designed place, 377 x 300 with its frame; a box 330 x 120.
  const struct {
    std::string what;
    Rect room, window;
    Rect expected;
  } cases[] = {
      {"to the right", screen, {271, 149, 377, 300}, {271 + 377 + 8, 149, 330, 120}},
      {"to the right, slid up onto the screen",
       screen,
       {271, 700, 377, 300},
       {271 + 377 + 8, 768 - 120, 330, 120}},
      {"below, where the right has no room",
       screen,
       {600, 149, 377, 300},
       {600, 149 + 300 + 8, 330, 120}},
      {"to the left, where neither right nor below has room",
       screen,
       {500, 400, 377, 360},
       {500 - 8 - 330, 400, 330, 120}},
      {"above, where only the top has room",
       {0, 0, 700, 768},
       {100, 400, 580, 360},
       {100, 400 - 8 - 120, 330, 120}},
      {"a screen that is not at the origin",
       {1024, 0, 1024, 768},
       {1024 + 271, 149, 377, 300},
       {1024 + 271 + 377 + 8, 149, 330, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect at = gui::PlaceBoxBeside(c.room, c.window, 330, 120);
    EXPECT_EQ(at.left, c.expected.left);
    EXPECT_EQ(at.top, c.expected.top);
    EXPECT_EQ(at.width, 330);
    EXPECT_EQ(at.height, 120);
    EXPECT_FALSE(Overlaps(at, c.window));
  }
}

// A screen with no room at any side: the box stays on the screen where it hides least.
TEST(PlaceBoxBeside, WithoutRoomTheBoxHidesTheLeast) {
  const Rect room{0, 0, 640, 480};
  const Rect window{100, 20, 500, 400};  // 40 pixels free to its right, 60 below
  const Rect at = gui::PlaceBoxBeside(room, window, 330, 120);
  EXPECT_GE(at.left, 0);
  EXPECT_GE(at.top, 0);
  EXPECT_LE(at.left + at.width, 640);
  EXPECT_LE(at.top + at.height, 480);
  // Slid up from below the window: it covers 330 x 68 of it, less than at any other side.
  EXPECT_EQ(at.top, 480 - 120);
  EXPECT_EQ(at.left, 100);
}

}  // namespace
