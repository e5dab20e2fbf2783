#include "session/deviceclock.h"

namespace karu {
namespace {

std::tm BrokenDown(uint32_t time) { return SecondsToTm(static_cast<int32_t>(time)); }

DaylightOrder OrderByRule(const DeviceClock& clock, uint32_t time) {
  return DstOrder(YearOf(BrokenDown(time)), clock.tzi);
}

DaylightOrder OrderByMonths(const DeviceClock& clock) {
  return clock.dstStartMonth < clock.dstEndMonth ? DaylightOrder::kWithinYear
                                                 : DaylightOrder::kOverNewYear;
}

/// The daylight shift in seconds where `time` lies strictly inside daylight time, else 0.
uint32_t DaylightShift(const DeviceClock& clock, uint32_t time, DaylightOrder order) {
  if (!clock.dstInUse || order == DaylightOrder::kNone) return 0;
  const auto isInside = [&](int startYear, int endYear) {
    return DaylightStart(startYear, clock.tzi) < time && time < DaylightEnd(endYear, clock.tzi);
  };
  const int year = YearOf(BrokenDown(time));
  const bool inside = order == DaylightOrder::kWithinYear
                          ? isInside(year, year)
                          : isInside(year, year + 1) || isInside(year - 1, year);
  return inside ? uint32_t{clock.dstBias} * kSecondsPerMinute : 0;
}

uint32_t PlusZone(uint32_t time, DeviceZone zone) {
  return time + static_cast<uint32_t>(zone.Seconds());
}

/// Frames read the hours as a signed byte, which makes 128 negative too.
uint32_t MinusZone(uint32_t time, DeviceZone zone) {
  const DeviceZone signedZone{zone.hours == 128 ? -128 : zone.hours, zone.minutesCode};
  return time - static_cast<uint32_t>(signedZone.Seconds());
}

}  // namespace

DeviceZone DeviceZone::FromWire(uint8_t hours, uint8_t minutesCode) {
  return {hours > 128 ? hours - 256 : hours, minutesCode};
}

int32_t DeviceZone::Seconds() const {
  const bool isQuarter = minutesCode == 25 || minutesCode == 50 || minutesCode == 75;
  const int32_t fraction = isQuarter ? minutesCode * kSecondsPerHour / 100 : 0;
  return hours * kSecondsPerHour + (hours < 0 ? -fraction : fraction);
}

uint32_t DeviceClock::EventTime(uint32_t time, DeviceZone eventZone) const {
  const uint32_t shifted = PlusZone(time, eventZone);
  return shifted + DaylightShift(*this, shifted, OrderByMonths(*this));
}

uint32_t DeviceClock::FrameTimeToUtc(uint32_t local) const {
  const uint32_t shifted = MinusZone(local, zone);
  return shifted - DaylightShift(*this, shifted, OrderByRule(*this, shifted));
}

uint32_t DeviceClock::BackupFrameTimeToUtc(uint32_t local) const {
  const uint32_t shifted = MinusZone(local, zone);
  return shifted - DaylightShift(*this, shifted, OrderByMonths(*this));
}

std::tm DeviceClock::SeekTime(uint32_t utc) const { return BackupTime(utc, utc); }

std::tm DeviceClock::SearchDate(uint32_t utc) const {
  const uint32_t shifted = PlusZone(utc, zone);
  return BrokenDown(shifted + DaylightShift(*this, shifted, OrderByRule(*this, shifted)));
}

std::tm DeviceClock::BackupTime(uint32_t utc, uint32_t rangeStart) const {
  const uint32_t shift = DaylightShift(*this, utc, OrderByRule(*this, rangeStart));
  return BrokenDown(PlusZone(utc + shift, zone));
}

bool DeviceClock::IsDaylightStartDay(uint32_t utc) const {
  if (!dstInUse || tzi.DaylightBias == 0) return false;
  const std::tm day = UtcToLocalTm(static_cast<int32_t>(utc), tzi);
  const int64_t localStart =
      DaylightStart(YearOf(day), tzi) - int64_t{tzi.Bias} * kSecondsPerMinute;
  const std::tm startDay = SecondsToTm(static_cast<int32_t>(localStart));
  return day.tm_year == startDay.tm_year && day.tm_yday == startDay.tm_yday;
}

}  // namespace karu
