#include "gui/text_metrics.h"

#include <algorithm>

namespace progress {
namespace {

constexpr int kAverageWidth = 6;

// Advances of the characters 0x20 to 0x7E, glyph and spacing included.
constexpr int kAdvance[95] = {
    3, 3, 4, 6, 6, 9, 8,  2, 4, 4,  6, 6, 3, 4, 3, 4,  // space ! " # $ % & ' ( ) * + , - . /
    6, 6, 6, 6, 6, 6, 6,  6, 6, 6,                     // 0-9
    3, 3, 6, 6, 6, 6, 11,                              // : ; < = > ? @
    7, 7, 8, 8, 7, 6, 8,  8, 3, 5,  7, 6, 9,           // A-M
    8, 8, 7, 8, 8, 7, 6,  8, 7, 11, 7, 7, 7,           // N-Z
    3, 4, 3, 6, 6, 4,                                  // [ \ ] ^ _ `
    6, 6, 5, 6, 6, 3, 6,  6, 2, 2,  5, 2, 8,           // a-m
    6, 6, 6, 6, 3, 5, 3,  6, 5, 8,  5, 5, 5,           // n-z
    4, 2, 4, 7,                                        // { | } ~
};

}  // namespace

int SansSerifCharWidth(unsigned char c) {
  // The guard also keeps the table index within 0 to 94.
  if (c < 0x20 || c > 0x7E) return kAverageWidth;
  return kAdvance[c - 0x20];
}

int SansSerifTextWidth(const std::string& text) {
  int width = 0;
  // "Ab" gives 7 + 6 = 13 and an empty text 0; a two-byte UTF-8 character counts as two average
  // ones, 12 pixels.
  for (char c : text) width += SansSerifCharWidth(static_cast<unsigned char>(c));
  return width;
}

std::string WrapLines(const std::string& text, int width,
                      const std::function<int(const std::string&)>& measure) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(text.find("\r\n", at), text.size());
    std::string rest = text.substr(at, end - at);
    while (measure(rest) > width) {
      // The longest run of whole words that fits, else as many characters as fit (one
      // at least, so that every line takes something).
      std::size_t take = 0;
      for (std::size_t k = 1; k < rest.size(); ++k) {
        if (rest[k] != ' ' && rest[k - 1] == ' ') {
          const std::size_t words = rest.find_last_not_of(' ', k - 1);
          if (words == std::string::npos) continue;
          if (measure(rest.substr(0, words + 1)) > width) break;
          take = k;
        }
      }
      std::size_t keep = take;
      if (take == 0) {
        take = 1;
        while (take < rest.size() && measure(rest.substr(0, take + 1)) <= width) ++take;
        keep = take;
      } else {
        keep = rest.find_last_not_of(' ', take - 1) + 1;
      }
      out += rest.substr(0, keep) + "\r\n";
      rest.erase(0, take);
    }
    out += rest;
    if (end == text.size()) break;
    out += "\r\n";
    at = end + 2;
  }
  return out;
}

std::string CutToWidth(const std::string& text, int width,
                       const std::function<int(const std::string&)>& measure) {
  static const std::string kCutMark = "...";
  if (measure(text) <= width) return text;
  std::string cut = text;
  while (!cut.empty() && measure(cut + kCutMark) > width) cut.pop_back();
  return cut + kCutMark;
}

std::vector<TabbedLine> TabbedLines(const std::string& text) {
  std::vector<TabbedLine> lines;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(text.find("\r\n", at), text.size());
    const std::string line = text.substr(at, end - at);
    TabbedLine l;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      l.first = line;
    } else {
      l.tabbed = true;
      l.first = line.substr(0, tab);
      const std::size_t rest = line.find_first_not_of('\t', tab);
      l.rest = rest == std::string::npos ? std::string() : line.substr(rest);
    }
    lines.push_back(l);
    if (end == text.size()) break;
    at = end + 2;
  }
  return lines;
}

}  // namespace progress
