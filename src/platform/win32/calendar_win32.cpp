// Weekday and month names from the user's regional settings, in the ANSI code page.
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

std::string LocaleText(LCTYPE item) {
  char buffer[128];
  const int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n - 1)) : std::string();
}

}  // namespace

CalendarNameSet CalendarNames() {
  // The system counts weekdays from Monday (SDAYNAME1); the set starts on Sunday.
  static constexpr LCTYPE kDays[7] = {LOCALE_SDAYNAME7, LOCALE_SDAYNAME1, LOCALE_SDAYNAME2,
                                      LOCALE_SDAYNAME3, LOCALE_SDAYNAME4, LOCALE_SDAYNAME5,
                                      LOCALE_SDAYNAME6};
  static constexpr LCTYPE kMonths[12] = {
      LOCALE_SMONTHNAME1, LOCALE_SMONTHNAME2,  LOCALE_SMONTHNAME3,  LOCALE_SMONTHNAME4,
      LOCALE_SMONTHNAME5, LOCALE_SMONTHNAME6,  LOCALE_SMONTHNAME7,  LOCALE_SMONTHNAME8,
      LOCALE_SMONTHNAME9, LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12};
  CalendarNameSet names;
  for (int i = 0; i < 7; ++i) names.weekdays[i] = LocaleText(kDays[i]);
  for (int i = 0; i < 12; ++i) names.months[i] = LocaleText(kMonths[i]);
  return names;
}

}  // namespace platform
