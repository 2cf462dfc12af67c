/*
 * Converts OLE Automation dates to calendar fields and back, and writes one out as a long
 * English-pattern date. FormatCompileDate calls DecodeOleDate, which splits the number into whole
 * days and time of day and passes the days to CivilFromDays. EncodeOleDate does the same calendar
 * arithmetic in reverse. OLE day counts and 1970-based day counts differ by kUnixEpochDay, which
 * is added or taken off where the two meet.
 */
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
  // Moves the origin to 1 March of year 0, so that a leap day falls at the very end of a counted
  // year.
  z += 719468;
  // Rounds down for negative counts too: -1 gives era -1 and day 146096 within it.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days. Day 31 gives mp 1 and d 1, which
  // is 1 April.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

}  // namespace

bool DecodeOleDate(double oleDate, DateParts& parts) {
  // The bounds keep the product below and the rounding well inside 64 bits.
  if (!std::isfinite(oleDate) || oleDate <= kFirstDay - 1 || oleDate >= kLastDay + 1) {
    return false;
  }
  const std::int64_t ms = std::llround(oleDate * static_cast<double>(kMsPerDay));
  const std::int64_t days = ms / kMsPerDay;  // toward zero: the OLE form's whole part
  // The magnitude is used because the time runs forward even in negative dates: -1.25 is day -1 at
  // 06:00, on 29 December 1899.
  const std::int64_t timeMs = (ms < 0 ? -ms : ms) % kMsPerDay;
  // Rounding to milliseconds can carry a value just inside the bounds above onto the next day
  // outward, so the whole day is tested again.
  if (days < kFirstDay || days > kLastDay) return false;

  const CivilDate date = CivilFromDays(days - kUnixEpochDay);
  const int minutes = static_cast<int>(timeMs / 60000);
  parts.year = static_cast<int>(date.year);
  parts.month = static_cast<int>(date.month);
  parts.day = static_cast<int>(date.day);
  parts.hour = minutes / 60;
  parts.minute = minutes % 60;
  // The remainder is negative before the epoch, and adding 7 lifts it above zero. Day 1 gives 14 %
  // 7 = 0, a Sunday.
  parts.weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);  // day 0 was a Saturday
  return true;
}

double EncodeOleDate(int year, int month, int day, int hour, int minute) {
  // Days since 1 January 1970 of the proleptic Gregorian date.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = static_cast<unsigned>(month > 2 ? month - 3 : month + 9);
  const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + static_cast<std::int64_t>(doe) - 719468 + kUnixEpochDay;
  const double fraction = (hour * 60 + minute) / 1440.0;
  // Before the epoch the fraction still runs forward from the day's midnight.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::string FormatCompileDate(double oleDate, const platform::CalendarNameSet& names) {
  DateParts p;
  if (!DecodeOleDate(oleDate, p)) return {};
  // Hours 0 and 12 both show as 12, so 00:05 reads "12:05 am".
  const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  char tail[32];
  std::snprintf(tail, sizeof tail, " %d, %04d, %02d:%02d %s", p.day, p.year, hour12, p.minute,
                p.hour < 12 ? "am" : "pm");
  return names.weekdays[p.weekday] + ", " + names.months[p.month - 1] + tail;
}

}  // namespace image
