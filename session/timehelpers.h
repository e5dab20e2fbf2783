// Calendar arithmetic under a device's own time-zone rule. The computer's zone plays no part.
#pragma once

#include <cstdint>
#include <ctime>

#include "karu/deviceinfo.h"

namespace karu {

constexpr int32_t kSecondsPerMinute = 60;
constexpr int32_t kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerDay = 86400;

/// Seconds since 1970, broken down. An earlier instant counts as 0.
std::tm SecondsToTm(int32_t seconds);

constexpr int YearOf(const std::tm& time) { return time.tm_year + 1900; }

/// The inverse of SecondsToTm. A day or an hour beyond its range carries over; a month beyond its
/// range counts as January.
int64_t MakeTime(const std::tm& time);

/// The UTC instants at which daylight time starts and ends in a year; 0 in a zone without it.
int64_t DaylightStart(int year, const TimeZoneInformation& tzi);
int64_t DaylightEnd(int year, const TimeZoneInformation& tzi);

enum class DaylightOrder : int8_t {
  kNone = 0,
  kWithinYear = 1,    ///< As north of the equator.
  kOverNewYear = -1,  ///< As south of it.
};

DaylightOrder DstOrder(int year, const TimeZoneInformation& tzi);

/// From the start of daylight time, included, to its end, excluded.
bool IsDaylightTime(int32_t utc, const TimeZoneInformation& tzi);

int32_t UtcToLocalSeconds(int32_t utc, const TimeZoneInformation& tzi);
std::tm UtcToLocalTm(int32_t utc, const TimeZoneInformation& tzi);

}  // namespace karu
