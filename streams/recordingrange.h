// The request that names recorded video by time and channel. Playback and backup share its layout.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

#include "wire/devicetype.h"
#include "wire/packet.h"

namespace karu {

/// Channel numbers, counted from 1, with 0 in the unused places.
using ChannelList = std::array<uint8_t, 16>;

/// In the device's local time.
struct RecordingRange {
  std::tm start;
  std::optional<std::tm> end;
  uint16_t channelMask;  ///< What a DVR reads.
  ChannelList channels;  ///< What a network recorder reads.
};

Request RecordingRangeRequest(uint8_t code, DeviceType type, const RecordingRange& range);

/// Tells a network recorder which channels the next search or backup is about.
Request ChannelSelectionRequest(const ChannelList& channels);

/// The devices count years from 2000, in one byte.
constexpr uint8_t WireYear(const std::tm& time) { return static_cast<uint8_t>(time.tm_year - 100); }

}  // namespace karu
