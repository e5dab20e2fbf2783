#pragma once

#include <cstdint>

namespace karu {

/// A device has at most this many channels.
constexpr uint32_t kMaxChannels = 64;

/// The model code from a device's object list. 0, which is of no kind, until the first one.
struct DeviceType {
  uint16_t code = 0;

  constexpr bool IsTypeVideoServer() const { return IsBetween(0x2001, 0x2FFE); }
  constexpr bool IsTypeCamera() const { return IsBetween(0x4001, 0x4FFE); }
  constexpr bool IsTypeDvr() const { return IsBetween(0x8001, 0x80FE); }
  constexpr bool IsTypeNvr() const { return IsBetween(0x8101, 0x81FE); }

  /// A DVR with rules of its own for packet sizes, times and talk.
  constexpr bool IsType8011() const { return code == 0x8011; }

  /// The first generation of DVRs, which record in UTC.
  constexpr bool IsOldDvr() const { return code == 0x8001 || code == 0x8003 || code == 0x8004; }

  constexpr bool IsRecorder() const { return IsTypeDvr() || IsTypeNvr(); }

  /// Whether the host sees numbered channels, as opposed to a camera's video streams.
  constexpr bool HasChannels() const { return IsRecorder() || IsTypeVideoServer(); }

  /// The later cameras offer their picture as a fixed number of streams, each with its own profile.
  constexpr bool IsTwoStreamCamera() const { return IsBetween(0x4011, 0x4014); }
  constexpr bool IsSixStreamCamera() const { return IsBetween(0x4015, 0x4FFE); }

  /// That number of streams; 0 for every other device.
  constexpr uint8_t ProfileStreams() const {
    if (IsSixStreamCamera()) return 6;
    return IsTwoStreamCamera() ? 2 : 0;
  }

  /// Both ends included.
  constexpr bool IsBetween(uint16_t first, uint16_t last) const {
    return code >= first && code <= last;
  }
};

}  // namespace karu
