#include "streams/search/searchrequests.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace karu {
namespace {

constexpr uint8_t kPlay = 0x97;
enum Direction : uint8_t { kPlain = 0, kForward = 1, kBackward = 2 };

Request DateRequest(uint8_t code, const std::tm& date, int day) {
  constexpr Field<uint16_t> kYear{0};
  constexpr Field<uint16_t> kMonth{2};
  constexpr Field<uint16_t> kDay{4};
  Request request{code, Request::kCommand, Bytes(kDay.End())};
  ByteWriter(request.data).Set(kYear, WireYear(date)).Set(kMonth, date.tm_mon + 1).Set(kDay, day);
  return request;
}

}  // namespace

Request DataTimeRangeRequest() { return {0x87, Request::kHeaderOnly}; }

Request CalendarRequest(const std::tm& month) { return DateRequest(0x89, month, 0); }

Request DayRequest(const std::tm& day) { return DateRequest(0x8B, day, day.tm_mday); }

Request SeekRequest(DeviceType type, const std::tm& time, const ChannelList& channels) {
  return RecordingRangeRequest(0x91, type,
                               {.start = time, .channelMask = UINT16_MAX, .channels = channels});
}

Request PauseRequest() { return {0x93, Request::kCommand, {1, 0}}; }

Request StopRequest() { return {0x95, Request::kHeaderOnly}; }

int32_t SupportedSpeed(int32_t speed) {
  constexpr int32_t kFastest = 64;
  const auto magnitude = static_cast<uint32_t>(std::abs(std::clamp(speed, -kFastest, kFastest)));
  // The next power of two upwards: faster when forward, slower when backward.
  return speed < 0 ? -static_cast<int32_t>(std::bit_floor(magnitude))
                   : static_cast<int32_t>(std::bit_ceil(magnitude));
}

Request SpeedRequest(int32_t speed) {
  const auto magnitude = static_cast<uint8_t>(std::abs(speed));
  return {kPlay, Request::kCommand, {magnitude, speed < 0 ? kBackward : kForward}};
}

Request PlainPlayRequest() { return {kPlay, Request::kCommand, {1, kPlain}}; }

}  // namespace karu
