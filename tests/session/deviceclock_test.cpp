#include "session/deviceclock.h"

#include <gtest/gtest.h>

#include "tests/support/dates.h"

namespace karu::test {
namespace {

TimeZoneRule Sunday(uint16_t week, uint16_t month, uint16_t hour) {
  return {.wMonth = month, .wDay = week, .wHour = hour};
}

DeviceClock Clock(int32_t hours, TimeZoneRule start, TimeZoneRule end) {
  return {
      .zone = {hours, 0},
      .dstInUse = true,
      .dstBias = 60,
      .dstStartMonth = static_cast<uint8_t>(start.wMonth - 1),
      .dstEndMonth = static_cast<uint8_t>(end.wMonth - 1),
      .tzi = {
          .Bias = -60 * hours, .StandardDate = end, .DaylightDate = start, .DaylightBias = -60}};
}

// With the UTC instants at which their daylight time starts and ends in 2011.
const DeviceClock kBerlin = Clock(1, Sunday(5, 3, 2), Sunday(5, 10, 3));    // 27.3. 01h, 30.10. 01h
const DeviceClock kNewYork = Clock(-5, Sunday(2, 3, 2), Sunday(1, 11, 2));  // 13.3. 07h, 6.11. 06h
const DeviceClock kSydney = Clock(10, Sunday(1, 10, 2), Sunday(1, 4, 3));   // 1.10. 16h, 2.4. 16h
const DeviceClock kSaoPaulo =
    Clock(-3, Sunday(3, 10, 1), Sunday(3, 2, 1));  // 16.10. 04h, 20.2. 03h

uint32_t Seconds(const std::tm& time) {
  return Date(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday) +
         static_cast<uint32_t>(time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec);
}

/// In minutes.
int Ahead(uint32_t local, uint32_t utc) { return static_cast<int32_t>(local - utc) / 60; }

TEST(DeviceClock, AZoneIsSignedHoursAndQuartersInTheSameDirection) {
  const struct {
    uint8_t hours;
    uint8_t minutesCode;
    int minutes;
  } cases[] = {{0, 0, 0},       {0, 50, 30},    {9, 0, 540},    {5, 25, 315},
               {5, 75, 345},    {5, 30, 300},   {5, 100, 300},  {0xFD, 50, -210},
               {0xFF, 25, -75}, {128, 0, 7680}, {129, 0, -7620}};
  const uint32_t utc = Date(2011, 7, 1);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.minutes);
    const DeviceClock clock{.zone = DeviceZone::FromWire(each.hours, each.minutesCode)};
    EXPECT_EQ(Ahead(Seconds(clock.SeekTime(utc)), utc), each.minutes);
    EXPECT_EQ(Ahead(Seconds(clock.SearchDate(utc)), utc), each.minutes);
    EXPECT_EQ(Ahead(Seconds(clock.BackupTime(utc, utc)), utc), each.minutes);
    const int ofFrames = each.hours == 128 ? -7680 : each.minutes;
    EXPECT_EQ(Ahead(utc, clock.FrameTimeToUtc(utc)), ofFrames);
    EXPECT_EQ(Ahead(utc, clock.BackupFrameTimeToUtc(utc)), ofFrames);
  }
}

TEST(DeviceClock, ASeekTestsForDaylightBeforeTheZoneShiftAndASearchAfterIt) {
  const struct {
    const DeviceClock& clock;
    uint32_t utc;
    int seekHours;
    int searchHours;
  } cases[] = {
      {kBerlin, Date(2011, 1, 15), 1, 1},
      {kBerlin, Date(2011, 3, 27, At(0)), 1, 1},
      {kBerlin, Date(2011, 3, 27, At(0, 0, 1)), 1, 2},
      {kBerlin, Date(2011, 3, 27, At(1)), 1, 2},
      {kBerlin, Date(2011, 3, 27, At(1, 0, 1)), 2, 2},
      {kBerlin, Date(2011, 10, 30, At(0, 59, 59)), 2, 1},
      {kBerlin, Date(2011, 10, 30, At(1)), 1, 1},
      {kNewYork, Date(2011, 3, 13, At(7, 0, 1)), -4, -5},
      {kNewYork, Date(2011, 3, 13, At(12, 0, 1)), -4, -4},
      {kNewYork, Date(2011, 11, 6, At(6)), -5, -4},
      {kNewYork, Date(2011, 11, 6, At(11)), -5, -5},
      {kSydney, Date(2011, 1, 15), 11, 11},
      {kSydney, Date(2011, 4, 2, At(15)), 11, 10},
      {kSydney, Date(2011, 7, 1), 10, 10},
      {kSydney, Date(2011, 10, 1, At(7)), 10, 11},
      {kSydney, Date(2011, 12, 31, At(20)), 11, 11},
      {kSaoPaulo, Date(2011, 1, 1, At(1)), -2, -2},
      {kSaoPaulo, Date(2011, 2, 20, At(4)), -3, -2},
      {kSaoPaulo, Date(2011, 10, 16, At(5)), -2, -3},
  };
  for (const auto& [clock, utc, seekHours, searchHours] : cases) {
    SCOPED_TRACE(utc);
    EXPECT_EQ(Ahead(Seconds(clock.SeekTime(utc)), utc), 60 * seekHours);
    EXPECT_EQ(Ahead(Seconds(clock.SearchDate(utc)), utc), 60 * searchHours);
    // The end of a range goes by its own year, wherever the range began.
    EXPECT_EQ(Ahead(Seconds(clock.BackupTime(utc, Date(2009, 7, 1))), utc), 60 * seekHours);
  }
}

TEST(DeviceClock, AFrameGoesByTheDaylightTimeOfItsOwnYear) {
  const struct {
    const DeviceClock& clock;
    uint32_t local;
    int hours;
  } cases[] = {
      {kBerlin, Date(2011, 3, 26, At(12)), 1},
      {kBerlin, Date(2012, 3, 26, At(12)), 2},
      {kBerlin, Date(2011, 3, 27, At(2)), 1},
      {kBerlin, Date(2011, 3, 27, At(2, 0, 1)), 2},
      {kBerlin, Date(2011, 10, 30, At(1, 59, 59)), 2},
      {kBerlin, Date(2011, 10, 30, At(2)), 1},
      {kNewYork, Date(2011, 11, 5, At(12)), -4},
      {kNewYork, Date(2012, 11, 5, At(12)), -5},
      {kSydney, Date(2011, 10, 3), 11},
      {kSydney, Date(2012, 10, 3), 10},
      {kSydney, Date(2012, 1, 1, At(5)), 11},
      {kSydney, Date(2012, 2, 1), 11},
      {kSaoPaulo, Date(2011, 12, 31, At(23)), -2},
      {kSaoPaulo, Date(2011, 7, 1), -3},
  };
  for (const auto& [clock, local, hours] : cases) {
    SCOPED_TRACE(local);
    EXPECT_EQ(Ahead(local, clock.FrameTimeToUtc(local)), 60 * hours);
    EXPECT_EQ(Ahead(local, clock.BackupFrameTimeToUtc(local)), 60 * hours);
  }
}

TEST(DeviceClock, BackupFramesTakeARuleWithinOneMonthToSpanTheNewYear) {
  const DeviceClock clock = Clock(0, Sunday(1, 6, 2), Sunday(4, 6, 3));
  const uint32_t winter = Date(2011, 12, 1);
  EXPECT_EQ(clock.FrameTimeToUtc(winter), winter);
  EXPECT_EQ(clock.BackupFrameTimeToUtc(winter), winter - kHour);
}

TEST(DeviceClock, TheClocksGoForwardOnOneLocalDay) {
  const struct {
    const DeviceClock& clock;
    uint32_t midnight;
  } cases[] = {{kBerlin, Date(2011, 3, 26, At(23))},
               {kNewYork, Date(2011, 3, 13, At(5))},
               {kSydney, Date(2011, 10, 1, At(14))},
               {kSaoPaulo, Date(2011, 10, 16, At(3))}};
  for (const auto& [clock, midnight] : cases) {
    SCOPED_TRACE(midnight);
    EXPECT_FALSE(clock.IsDaylightStartDay(midnight - kDay));
    EXPECT_FALSE(clock.IsDaylightStartDay(midnight - 1));
    EXPECT_TRUE(clock.IsDaylightStartDay(midnight));
    EXPECT_TRUE(clock.IsDaylightStartDay(midnight + 23 * kHour - 1));
    EXPECT_FALSE(clock.IsDaylightStartDay(midnight + 23 * kHour));
  }
  EXPECT_FALSE(DeviceClock{}.IsDaylightStartDay(0));
}

}  // namespace
}  // namespace karu::test
