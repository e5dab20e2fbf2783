// What a device sends. Offsets are written out on purpose: this is the independent statement of the
// protocol that the library is held against.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace karu::test {

/// One model for each way of behaving.
constexpr uint16_t kVideoServer = 0x2001;
constexpr uint16_t kOldCamera = 0x4001;
constexpr uint16_t kTwoStreamCamera = 0x4011;
constexpr uint16_t kSixStreamCamera = 0x4015;
constexpr uint16_t kDvr = 0x8001;
constexpr uint16_t kDvr8011 = 0x8011;
constexpr uint16_t kNvr = 0x8101;

/// A control packet with a payload length, and one that is only a header.
Bytes ControlPacket(uint8_t code, ByteSpan data, uint8_t flagByte = 0, uint8_t flags = 0x19);
Bytes HeaderOnlyPacket(uint8_t code, uint8_t flags = 0x18);

/// As the device counts: month, week and hour are each one less than in a TimeZoneRule.
struct DaylightDay {
  uint8_t month = 0;
  uint8_t week = 0;
  uint8_t weekday = 0;
  uint8_t hour = 0;
};

struct DeviceZone {
  int8_t hours = 0;
  uint8_t minutesCode = 0;  ///< 25, 50 or 75 for 15, 30 or 45 minutes.
  bool daylight = false;
  DaylightDay daylightStart;
  DaylightDay daylightEnd;
  uint8_t daylightMinutes = 0;
};

/// UTC+1, last Sunday of March 02:00 to last Sunday of October 03:00.
constexpr DeviceZone kCentralEurope{1, 0, true, {2, 4, 0, 1}, {9, 4, 0, 2}, 60};
/// UTC-5, second Sunday of March 02:00 to first Sunday of November 02:00.
constexpr DeviceZone kEasternAmerica{-5, 0, true, {2, 1, 0, 1}, {10, 0, 0, 1}, 60};
/// UTC+10, first Sunday of October 02:00 to first Sunday of April 03:00.
constexpr DeviceZone kEasternAustralia{10, 0, true, {9, 0, 0, 1}, {3, 0, 0, 2}, 60};

struct ObjectList {
  uint16_t model = kDvr;
  uint8_t channels = 4;
  uint8_t alarmIns = 2;
  uint8_t alarmOuts = 1;
  DeviceZone zone;
  std::array<uint8_t, 6> mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  uint8_t firmwareMajor = 3;
  uint8_t firmwareMinor = 2;
  uint16_t firmwareBuild = 1001;
  uint16_t webPort = 8080;
  uint32_t clock = 1300000000;
  /// The raw 16 bytes of each. Those not given read "Title 1" and so on, in the model's encoding.
  std::vector<std::string> titles;
  uint16_t cameraType = 0;  ///< What a network recorder says of a live channel's camera.
};

/// The 360 data bytes of reply 0x74.
Bytes ObjectListData(const ObjectList& list);

struct DeviceEvent {
  enum Type : uint8_t { kAlarm = 1, kMotion = 2, kVideoLoss = 4, kDisk = 8 };

  uint8_t type = kAlarm;
  uint8_t alarmNumber = 0;  ///< Counted from 0, like the channel.
  uint8_t state = 1;        ///< 1 starts; 2 ends a video loss, anything else an alarm or motion.
  uint16_t channel = 0;
  uint32_t time = 0;
  int8_t zoneHours = 0;
  uint8_t zoneMinutesCode = 0;
};

/// The whole packet 0x7F.
Bytes EventPacket(const DeviceEvent& event);

struct Recording {
  uint8_t channel = 0;  ///< Counted from 0.
  uint32_t start = 0;   ///< Seconds from the device's midnight; a DVR keeps whole minutes.
  uint32_t end = 0;
  bool event = false;
};

/// The data of reply 0x8A, and of reply 0x8C in its two forms.
Bytes CalendarData(const std::vector<int>& days);
Bytes DvrDayData(const std::vector<Recording>& recordings);
Bytes NvrDayData(const std::vector<Recording>& recordings);

struct CameraPosition {
  uint16_t pan = 0;
  uint16_t tilt = 0;
  uint16_t zoom = 0;
  int8_t direction = 0;
  int8_t invert = 0;
};

/// The data of reply 0x5E. Sub-code 2 reports the position, 3 ends a move and 5 starts one.
Bytes PositionData(uint8_t subCode, const CameraPosition& position = {});

struct Frame {
  enum Kind : uint8_t { kVideo = 0, kAudio = 1 };

  /// Counted from 0. Written for both kinds of device: into byte 18, and its low bits into byte 8.
  uint8_t channel = 0;
  uint8_t kind = kVideo;
  uint8_t frameType = 0;
  uint8_t codec = 3;       ///< The nibble.
  uint8_t resolution = 0;  ///< The two bits in byte 9.
  bool lines480 = true;
  uint8_t fps = 25;
  uint8_t statusBits = 0;
  uint8_t byte16 = 0;  ///< A resolution or a frame-rate code, by model and codec.
  uint32_t second = 1300000000;
  uint32_t tick = 0;
  Bytes data;
  std::optional<uint32_t> claimedSize;  ///< In place of the true size of the data.
};

/// The 40-byte frame header and the data.
Bytes FrameBytes(const Frame& frame);

constexpr uint8_t kLiveFrameCode = 0x12;
constexpr uint8_t kBackupFrameCode = 0x22;
constexpr uint8_t kSearchFrameCode = 0x24;
constexpr size_t kMediaPayload = 1400;  ///< The most in one packet, except from model 0x8011.

/// One media packet. Bits 16 to 19 of a long packet's length go where model 0x8011 puts them.
Bytes MediaPacket(uint8_t code, ByteSpan payload, bool last, uint8_t sequence = 0);

/// The bytes of a frame cut into numbered packets: one by one, and as they follow on the wire.
std::vector<Bytes> MediaPacketList(uint8_t code, ByteSpan frame, size_t payload = kMediaPayload);
Bytes MediaPackets(uint8_t code, ByteSpan frame, size_t payload = kMediaPayload);

}  // namespace karu::test
