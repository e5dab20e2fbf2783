// Instants that a reader can check against a calendar.
#pragma once

#include <chrono>
#include <cstdint>

namespace karu::test {

constexpr uint32_t kMinute = 60;
constexpr uint32_t kHour = 3600;
constexpr uint32_t kDay = 86400;

/// Seconds from midnight.
constexpr uint32_t At(uint32_t hour, uint32_t minute = 0, uint32_t second = 0) {
  return hour * kHour + minute * kMinute + second;
}

/// Seconds since 1970.
constexpr uint32_t Date(int year, int month, int day, uint32_t timeOfDay = 0) {
  const std::chrono::sys_days date{std::chrono::year(year) / month / day};
  return static_cast<uint32_t>(date.time_since_epoch().count()) * kDay + timeOfDay;
}
static_assert(Date(2011, 3, 13, At(7, 6, 40)) == 1300000000);

}  // namespace karu::test
