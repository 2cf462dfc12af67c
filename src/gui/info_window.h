// What the information window shows; image/ fills it from an image
// (MakeInfoWindowContent).
#pragma once

#include <string>

struct InfoWindowContent {
  std::string title;
  std::string product;
  std::string firmware;
  std::string checksum;
  std::string compileDate;
  std::string message;  // intro message; CR LF starts a new line
};
