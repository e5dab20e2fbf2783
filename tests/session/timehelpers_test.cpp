#include "session/timehelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace karu {
namespace {

namespace chrono = std::chrono;

constexpr uint16_t kSunday = 0;
constexpr uint16_t kLast = 5;

/// By the standard library's calendar, which shares nothing with the helpers.
int64_t Utc(int year, unsigned month, unsigned day, int hour = 0) {
  const chrono::sys_days date = chrono::year(year) / chrono::month(month) / chrono::day(day);
  return (int64_t{date.time_since_epoch().count()} * 24 + hour) * 3600;
}

constexpr TimeZoneRule Rule(uint16_t month, uint16_t weekday, uint16_t week, uint16_t hour) {
  return {.wMonth = month, .wDayOfWeek = weekday, .wDay = week, .wHour = hour};
}

constexpr TimeZoneInformation Zone(int32_t bias, TimeZoneRule start, TimeZoneRule end) {
  return {.Bias = bias, .StandardDate = end, .DaylightDate = start, .DaylightBias = -60};
}

constexpr auto kBerlin = Zone(-60, Rule(3, kSunday, kLast, 2), Rule(10, kSunday, kLast, 3));
constexpr auto kNewYork = Zone(300, Rule(3, kSunday, 2, 2), Rule(11, kSunday, 1, 2));
constexpr auto kSydney = Zone(-600, Rule(10, kSunday, 1, 2), Rule(4, kSunday, 1, 3));

TEST(TimeHelpers, EveryDayUpTo2038IsBrokenDownAndPutTogetherAgain) {
  constexpr int32_t kTimeOfDay = 3 * 3600 + 14 * 60 + 7;  // That of the very last second.
  for (int32_t days = 0; days <= INT32_MAX / 86400; ++days) {
    const chrono::sys_days day{chrono::days(days)};
    const chrono::year_month_day date(day);
    const std::array expected = {
        int{date.year()} - 1900,
        static_cast<int>(unsigned{date.month()}) - 1,
        static_cast<int>(unsigned{date.day()}),
        static_cast<int>(chrono::weekday(day).c_encoding()),
        static_cast<int>((day - chrono::sys_days(date.year() / 1 / 1)).count()),
        3,
        14,
        7};

    const int32_t seconds = days * 86400 + kTimeOfDay;
    const std::tm t = SecondsToTm(seconds);
    ASSERT_EQ((std::array{t.tm_year, t.tm_mon, t.tm_mday, t.tm_wday, t.tm_yday, t.tm_hour, t.tm_min,
                          t.tm_sec}),
              expected);
    ASSERT_EQ(MakeTime(t), seconds);
  }
  EXPECT_EQ(MakeTime(SecondsToTm(INT32_MIN)), 0);
}

TEST(TimeHelpers, FieldsBeyondTheirRangeCarryOverButAMonthCountsAsJanuary) {
  EXPECT_EQ(MakeTime({.tm_mday = 0, .tm_mon = 2, .tm_year = 100}), Utc(2000, 2, 29));
  EXPECT_EQ(MakeTime({.tm_hour = 25, .tm_mday = 31, .tm_mon = 11, .tm_year = 110}),
            Utc(2011, 1, 1, 1));
  EXPECT_EQ(MakeTime({.tm_mday = 5, .tm_mon = 12, .tm_year = 111}), Utc(2011, 1, 5));
  EXPECT_EQ(MakeTime({.tm_mday = 5, .tm_mon = -1, .tm_year = 111}), Utc(2011, 1, 5));
}

TEST(TimeHelpers, DaylightTimeStartsAndEndsByTheZonesRule) {
  constexpr auto kLastTuesday = Zone(0, Rule(2, 2, kLast, 0), Rule(2, 2, 1, 1));
  TimeZoneInformation noShift = kBerlin;
  noShift.DaylightBias = 0;
  struct Case {
    TimeZoneInformation zone;
    int year;
    int64_t start;
    int64_t end;
    int order;
  };
  const Case cases[] = {
      {kBerlin, 2011, Utc(2011, 3, 27, 1), Utc(2011, 10, 30, 1), 1},
      {kBerlin, 2000, Utc(2000, 3, 26, 1), Utc(2000, 10, 29, 1), 1},
      {kNewYork, 2011, Utc(2011, 3, 13, 7), Utc(2011, 11, 6, 6), 1},
      {kSydney, 2011, Utc(2011, 10, 1, 16), Utc(2011, 4, 2, 16), -1},
      {kLastTuesday, 2000, Utc(2000, 2, 29), Utc(2000, 2, 1), -1},
      {kLastTuesday, 2001, Utc(2001, 2, 27), Utc(2001, 2, 6), -1},
      {noShift, 2011, 0, 0, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases);
    EXPECT_EQ(DaylightStart(each.year, each.zone), each.start);
    EXPECT_EQ(DaylightEnd(each.year, each.zone), each.end);
    EXPECT_EQ(static_cast<int>(DstOrder(each.year, each.zone)), each.order);
  }
  EXPECT_EQ(DstOrder(2011, Zone(0, {}, Rule(4, kSunday, 1, 3))), DaylightOrder::kNone);
  EXPECT_EQ(DstOrder(2011, Zone(0, Rule(4, kSunday, 1, 3), {})), DaylightOrder::kNone);
}

TEST(TimeHelpers, LocalTimeChangesAtTheVerySecond) {
  struct Case {
    TimeZoneInformation zone;
    int64_t change;
    int hoursBefore;
    int hoursAfter;
  };
  const Case cases[] = {
      {kBerlin, Utc(2011, 3, 27, 1), 1, 2},   {kNewYork, Utc(2011, 11, 6, 6), -4, -5},
      {kSydney, Utc(2011, 4, 2, 16), 11, 10}, {kSydney, Utc(2011, 10, 1, 16), 10, 11},
      {kSydney, Utc(2012, 1, 1), 11, 11},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases);
    const auto at = static_cast<int32_t>(each.change);
    EXPECT_EQ(UtcToLocalSeconds(at - 1, each.zone), at - 1 + each.hoursBefore * 3600);
    EXPECT_EQ(UtcToLocalSeconds(at, each.zone), at + each.hoursAfter * 3600);
  }
}

}  // namespace
}  // namespace karu
