#include "image/info_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace image {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kFirstDay = -693593;  // 1 January 0001
constexpr std::int64_t kLastDay = 2958465;   // 31 December 9999
constexpr std::int64_t kUnixEpochDay = 25569;

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Proleptic Gregorian calendar from a count of days since 1 January 1970.
CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

}  // namespace

std::string FormatCompileDate(double oleDate, const platform::CalendarNameSet& names) {
  // The bounds keep the product below and the rounding well inside 64 bits.
  if (!std::isfinite(oleDate) || oleDate <= kFirstDay - 1 || oleDate >= kLastDay + 1) return {};
  const std::int64_t ms = std::llround(oleDate * static_cast<double>(kMsPerDay));
  const std::int64_t days = ms / kMsPerDay;  // toward zero: the OLE form's whole part
  const std::int64_t timeMs = (ms < 0 ? -ms : ms) % kMsPerDay;
  if (days < kFirstDay || days > kLastDay) return {};

  const CivilDate date = CivilFromDays(days - kUnixEpochDay);
  const int weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);  // day 0 was a Saturday
  const int minutes = static_cast<int>(timeMs / 60000);
  const int hour24 = minutes / 60;
  const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;

  char tail[32];
  std::snprintf(tail, sizeof tail, " %u, %04d, %02d:%02d %s", date.day, static_cast<int>(date.year),
                hour12, minutes % 60, hour24 < 12 ? "am" : "pm");
  return names.weekdays[weekday] + ", " + names.months[date.month - 1] + tail;
}

std::string GetInfoLine(const ObjectImage& image, const platform::CalendarNameSet& names) {
  return "051-COMPANY=" + image.Company() + " PRODUCT=" + image.Product() +
         " FIRMWARE=" + image.Firmware() + " CHECKSUM=" + std::to_string(image.Checksum()) +
         "COMPILEDATE=" + FormatCompileDate(image.CompileDate(), names) +
         " INTROMESSAGE=" + image.IntroMessage();
}

}  // namespace image
