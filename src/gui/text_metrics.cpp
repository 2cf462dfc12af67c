/*
 * Computes text widths from a fixed table by adding up one advance per byte, without kerning or
 * access to a font.
 */
#include "gui/text_metrics.h"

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

}  // namespace progress
