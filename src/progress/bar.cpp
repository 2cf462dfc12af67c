#include "progress/bar.h"

#include <algorithm>

namespace progress {

BarFill FillBar(int done, int total, int width) {
  if (total <= 0 || width <= 0) return {};
  const long long held = std::clamp(done, 0, total);
  return {static_cast<int>(held * width / total), static_cast<int>(held * 100 / total)};
}

std::string PercentText(int percent) {
  std::string text = std::to_string(std::clamp(percent, 0, 100)) + "%";
  text.insert(0, 4 - text.size(), ' ');
  return text;
}

std::string BarEnd(int percent) { return "] " + PercentText(percent); }

std::string PlainBar(int done, int total, int width) {
  const BarFill fill = FillBar(done, total, width);
  return "[" + std::string(static_cast<std::size_t>(fill.filled), kFilledMark) +
         std::string(static_cast<std::size_t>(width - fill.filled), kEmptyMark) +
         BarEnd(fill.percent);
}

}  // namespace progress
