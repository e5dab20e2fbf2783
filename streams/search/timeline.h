// Reads what a recorder says about a month or a day.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "karu/search.h"
#include "wire/bytes.h"
#include "wire/devicetype.h"

namespace karu {

/// Bit d - 1 for day d. Days beyond the reply hold no recording.
uint32_t ReadDayMask(ByteSpan reply);

/// In seconds from the device's midnight.
struct Segment {
  int32_t start;
  int32_t end;
  RecordingKind kind;
};

/// By channel, from 0.
using Timelines = std::array<std::vector<Segment>, kMaxChannels>;

/// From a DVR's two maps of minutes; nothing when the reply is too short for them. `dstHour` is
/// given for the day on which the clocks go forward, whose maps include the hour that is left out.
std::optional<Timelines> ReadDvrTimelines(ByteSpan reply, std::optional<int32_t> dstHour);

/// From a network recorder's list of segments; nothing when the reply is too short for its count.
std::optional<Timelines> ReadNvrTimelines(ByteSpan reply);

}  // namespace karu
