#include "progress/bar.h"

#include <algorithm>

namespace progress {

BarFill FillBar(int done, int total, int width) {
  if (total <= 0 || width <= 0) return {};
  const long long held = std::clamp(done, 0, total);
  return {static_cast<int>(held * width / total), static_cast<int>(held * 100 / total)};
}

std::string PercentText(int percent) {
  const std::string digits = std::to_string(std::clamp(percent, 0, 100));
  std::string text(3 - digits.size(), ' ');
  text.append(digits);
  text.push_back('%');
  return text;
}

std::string BarEnd(int percent) {
  std::string end = "] ";
  end.append(PercentText(percent));
  return end;
}

std::string PlainBar(int done, int total, int width) {
  const BarFill fill = FillBar(done, total, width);
  std::string bar(1, '[');
  bar.append(static_cast<std::size_t>(fill.filled), kFilledMark);
  bar.append(static_cast<std::size_t>(std::max(width - fill.filled, 0)), kEmptyMark);
  bar.append(BarEnd(fill.percent));
  return bar;
}

}  // namespace progress
