// The one rule every drawing of progress follows, whatever draws it (the terminal's
// gauges, the station's table): how much of a bar is filled, the percentage it shows, and
// how its text reads, "[#####...............]  25%".
#pragma once

#include <string>

namespace progress {

inline constexpr char kFilledMark = '#';
inline constexpr char kEmptyMark = '.';

// A bar of `width` marks for `done` of `total`: the marks filled and the whole percentage,
// both held within the bar (nothing done of nothing is an empty bar at 0%).
struct BarFill {
  int filled = 0;
  int percent = 0;
};
BarFill FillBar(int done, int total, int width);

// The percentage as a bar ends with it: right-aligned in four columns ("  5%", "100%").
std::string PercentText(int percent);
// What follows a bar's marks: "] " and the percentage.
std::string BarEnd(int percent);
// The whole bar without styles: "[", the marks, BarEnd.
std::string PlainBar(int done, int total, int width);

}  // namespace progress
