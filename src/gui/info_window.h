// What the information window shows, computed from the image.
#pragma once

#include <string>

namespace image {
struct ObjectImage;
}

struct InfoWindowContent {
  std::string title;
  std::string product;
  std::string firmware;
  std::string checksum;
  std::string compileDate;
  std::string message;  // intro message; CR LF starts a new line
};

InfoWindowContent MakeInfoWindowContent(const image::ObjectImage& image);
