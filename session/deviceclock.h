// Between UTC and a device's local time. Each kind of message has its own order of zone shift and
// daylight test, and its own idea of when daylight time spans the new year. They differ by an hour
// around a change of the clocks; the devices are known to work with them as they are.
#pragma once

#include <cstdint>
#include <ctime>

#include "karu/deviceinfo.h"
#include "session/timehelpers.h"

namespace karu {

/// A zone as the devices encode it.
struct DeviceZone {
  int32_t hours = 0;
  uint8_t minutesCode = 0;  ///< Hundredths of an hour: 25, 50 or 75.

  static DeviceZone FromWire(uint8_t hours, uint8_t minutesCode);

  /// East of Greenwich.
  int32_t Seconds() const;
};

/// A device's zone and daylight rule, from its object list.
struct DeviceClock {
  DeviceZone zone;
  bool dstInUse = false;
  uint8_t dstBias = 0;  ///< Minutes.
  uint8_t dstStartMonth = 0;
  uint8_t dstEndMonth = 0;
  TimeZoneInformation tzi{};

  /// The time of a type 0x8011 event, which brings its own zone.
  uint32_t EventTime(uint32_t time, DeviceZone eventZone) const;

  uint32_t FrameTimeToUtc(uint32_t local) const;
  uint32_t BackupFrameTimeToUtc(uint32_t local) const;

  std::tm SeekTime(uint32_t utc) const;

  /// The date of a calendar or day search.
  std::tm SearchDate(uint32_t utc) const;

  /// One end of a backup's range.
  std::tm BackupTime(uint32_t utc, uint32_t rangeStart) const;

  /// Whether `utc` falls on the local day on which the clocks go forward.
  bool IsDaylightStartDay(uint32_t utc) const;
};

}  // namespace karu
