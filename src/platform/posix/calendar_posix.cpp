// Weekday and month names from the LC_TIME category of the locale in force.
#include <langinfo.h>

#include "platform/platform.h"

namespace platform {

CalendarNameSet CalendarNames() {
  static constexpr nl_item kDays[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  static constexpr nl_item kMonths[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                          MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  CalendarNameSet names;
  for (int i = 0; i < 7; ++i) names.weekdays[i] = nl_langinfo(kDays[i]);
  for (int i = 0; i < 12; ++i) names.months[i] = nl_langinfo(kMonths[i]);
  return names;
}

}  // namespace platform
