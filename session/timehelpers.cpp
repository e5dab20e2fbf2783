#include "session/timehelpers.h"

#include <algorithm>
#include <chrono>

namespace karu {
namespace {

namespace chrono = std::chrono;

constexpr int kDaysPerWeek = 7;

bool IsMonth(int month) { return month >= 1 && month <= 12; }

chrono::year_month MonthOf(int year, int month) {
  return chrono::year(year) / (IsMonth(month) ? month : 1);
}

/// The rule's instant on the clock that it is written in.
int64_t RuleTime(int year, const TimeZoneRule& rule) {
  const chrono::year_month month = MonthOf(year, rule.wMonth);
  const auto firstWeekday = static_cast<int>(chrono::weekday(month / 1).c_encoding());
  const int daysInMonth =
      IsMonth(rule.wMonth) ? static_cast<int>(unsigned{(month / chrono::last).day()}) : 0;

  int day = 1 + (rule.wDayOfWeek + kDaysPerWeek - firstWeekday) % kDaysPerWeek +
            kDaysPerWeek * (rule.wDay - 1);
  if (day > daysInMonth) day -= kDaysPerWeek;
  return MakeTime(
      {.tm_hour = rule.wHour, .tm_mday = day, .tm_mon = rule.wMonth - 1, .tm_year = year - 1900});
}

int64_t Seconds(int32_t minutes) { return int64_t{minutes} * kSecondsPerMinute; }

}  // namespace

std::tm SecondsToTm(int32_t seconds) {
  seconds = std::max(seconds, 0);
  const chrono::sys_days day{chrono::days{seconds / kSecondsPerDay}};
  const chrono::year_month_day date{day};
  return {.tm_sec = seconds % kSecondsPerMinute,
          .tm_min = seconds % kSecondsPerHour / kSecondsPerMinute,
          .tm_hour = seconds % kSecondsPerDay / kSecondsPerHour,
          .tm_mday = static_cast<int>(unsigned{date.day()}),
          .tm_mon = static_cast<int>(unsigned{date.month()}) - 1,
          .tm_year = int{date.year()} - 1900,
          .tm_wday = static_cast<int>(chrono::weekday(day).c_encoding()),
          .tm_yday = static_cast<int>((day - chrono::sys_days{date.year() / 1 / 1}).count())};
}

int64_t MakeTime(const std::tm& time) {
  const chrono::sys_days firstOfMonth{MonthOf(YearOf(time), time.tm_mon + 1) / 1};
  const int64_t days = firstOfMonth.time_since_epoch().count() + int64_t{time.tm_mday} - 1;
  return days * kSecondsPerDay + int64_t{time.tm_hour} * kSecondsPerHour + Seconds(time.tm_min) +
         time.tm_sec;
}

int64_t DaylightStart(int year, const TimeZoneInformation& tzi) {
  if (tzi.DaylightBias == 0) return 0;
  return RuleTime(year, tzi.DaylightDate) + Seconds(tzi.Bias);
}

int64_t DaylightEnd(int year, const TimeZoneInformation& tzi) {
  if (tzi.DaylightBias == 0) return 0;
  return RuleTime(year, tzi.StandardDate) + Seconds(tzi.Bias) + Seconds(tzi.DaylightBias);
}

DaylightOrder DstOrder(int year, const TimeZoneInformation& tzi) {
  if (tzi.DaylightDate.wMonth == 0 || tzi.StandardDate.wMonth == 0) return DaylightOrder::kNone;
  const int64_t start = DaylightStart(year, tzi);
  const int64_t end = DaylightEnd(year, tzi);
  if (start == end) return DaylightOrder::kNone;
  return start < end ? DaylightOrder::kWithinYear : DaylightOrder::kOverNewYear;
}

bool IsDaylightTime(int32_t utc, const TimeZoneInformation& tzi) {
  const int year = YearOf(SecondsToTm(utc));
  const bool started = utc >= DaylightStart(year, tzi);
  const bool ended = utc >= DaylightEnd(year, tzi);
  switch (DstOrder(year, tzi)) {
    case DaylightOrder::kWithinYear: return started && !ended;
    case DaylightOrder::kOverNewYear: return started || !ended;
    case DaylightOrder::kNone: break;
  }
  return false;
}

int32_t UtcToLocalSeconds(int32_t utc, const TimeZoneInformation& tzi) {
  const int64_t daylight = IsDaylightTime(utc, tzi) ? Seconds(tzi.DaylightBias) : 0;
  return static_cast<int32_t>(utc - Seconds(tzi.Bias) - daylight);
}

std::tm UtcToLocalTm(int32_t utc, const TimeZoneInformation& tzi) {
  return SecondsToTm(UtcToLocalSeconds(utc, tzi));
}

}  // namespace karu
