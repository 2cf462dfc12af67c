#include "gui/info_window.h"

#include "image/info_text.h"
#include "image/object_image.h"
#include "platform/platform.h"
#include "version.h"

namespace {

constexpr char kToolVersion[] = "v" DOWNLOADER_VERSION_TEXT;
constexpr char kVeltrane[] = "Veltrane, Inc.";

}  // namespace

InfoWindowContent MakeInfoWindowContent(const image::ObjectImage& image) {
  InfoWindowContent content;
  const std::string company = image.Company();
  // The maker's own images carry the loader's family name instead of the product.
  if (company == kVeltrane) {
    content.title = std::string(kVeltrane) + " - Quorvatrine Loader ";
  } else {
    content.title = company + " - " + image.Product() + " Loader ";
  }
  content.title += kToolVersion;
  content.product = image.Product();
  content.firmware = image.Firmware();
  content.checksum = std::to_string(image.Checksum());
  content.compileDate = image::FormatCompileDate(image.CompileDate(), platform::CalendarNames());
  content.message = image.IntroMessage();
  return content;
}
