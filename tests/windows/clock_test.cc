// The date text of the run log on Windows: local time from the system's
// zone, which the C runtime lets TZ override.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "driver/run_log.h"

namespace {

void set_zone(const char* zone) {
  _putenv_s("TZ", zone);
  _tzset();
}

TEST(WindowsClock, LogDatesAreLocalTime) {
  char text[26];
  const time_t when = 915494823;  // 1999-01-05 00:07:03 UTC
  set_zone("UTC0");
  trimbook::format_log_time(when, text);
  EXPECT_STREQ(text, "Tue Jan 05 00:07:03 1999\n");
  set_zone("JST-9");
  trimbook::format_log_time(when, text);
  EXPECT_STREQ(text, "Tue Jan 05 09:07:03 1999\n");
  set_zone("PST8");
  trimbook::format_log_time(when, text);
  EXPECT_STREQ(text, "Mon Jan 04 16:07:03 1999\n") << "the day before";
  set_zone("UTC0");
}

}  // namespace
