/*
 * Fills the information window's content from an image's fields, with the checksum in decimal and
 * the compile date in the system's calendar names, empty if the date cannot be decoded.
 */
#include "gui/info_window.h"

#include "image/info_text.h"
#include "image/object_image.h"
#include "platform/platform.h"

InfoWindowContent MakeInfoWindowContent(const image::ObjectImage& image) {
  InfoWindowContent content;
  content.company = image.Company();
  content.product = image.Product();
  content.firmware = image.Firmware();
  content.checksum = std::to_string(image.Checksum());
  content.compileDate = image::FormatCompileDate(image.CompileDate(), platform::CalendarNames());
  content.message = image.IntroMessage();
  return content;
}
