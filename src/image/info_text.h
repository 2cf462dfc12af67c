// The image's information as text: the compile date, the get-info line and the
// information window's content.
#pragma once

#include <string>

#include "gui/info_window.h"
#include "image/object_image.h"
#include "platform/platform.h"

namespace image {

// The calendar date and time of an OLE Automation date, to the minute.
struct DateParts {
  int year, month, day, hour, minute;
  int weekday;  // 0 Sunday .. 6 Saturday
};
// False for NaN, the infinities and dates outside 1 January 0001 .. 31 December 9999.
bool DecodeOleDate(double oleDate, DateParts& parts);
// The OLE Automation date of a calendar date and time; the fields must be valid.
double EncodeOleDate(int year, int month, int day, int hour, int minute);

// An OLE Automation date in the pattern "dddd, mmmm d, yyyy, hh:mm am/pm", e.g.
// "Wednesday, March 15, 2023, 12:00 pm". The whole part counts days from
// 30 December 1899 (negative before it), the fraction's magnitude is the time of day;
// the time is taken to the nearest millisecond, then shown to the minute. Dates that
// have no four-digit year (before 1 January 0001, from 1 January 10000 on), NaN and
// the infinities give the empty text.
std::string FormatCompileDate(double oleDate, const platform::CalendarNameSet& names);

// The 051 text of get-info mode for an accepted image (Checksum already replaced by
// the full-image CRC).
std::string GetInfoLine(const ObjectImage& image, const platform::CalendarNameSet& names);

}  // namespace image

// What the information window shows for an accepted image.
InfoWindowContent MakeInfoWindowContent(const image::ObjectImage& image);
