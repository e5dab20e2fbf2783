#include "streams/recordingrange.h"

namespace karu {
namespace {

/// Year, month, day, hour and minute stand in a row. The second was added later, elsewhere.
struct TimeFields {
  Field<uint16_t> year;
  Field<uint16_t> second;
};

constexpr TimeFields kStart{{0}, {22}};
constexpr TimeFields kEnd{{10}, {24}};
constexpr Field<uint16_t> kChannelMask{20};
constexpr Field<ChannelList> kChannels{42};

void WriteTime(ByteWriter& out, TimeFields fields, const std::tm& time) {
  out.Set(fields.year, WireYear(time))
      .Set(fields.year.Nth(1), time.tm_mon + 1)
      .Set(fields.year.Nth(2), time.tm_mday)
      .Set(fields.year.Nth(3), time.tm_hour)
      .Set(fields.year.Nth(4), time.tm_min)
      .Set(fields.second, time.tm_sec);
}

}  // namespace

Request RecordingRangeRequest(uint8_t code, DeviceType type, const RecordingRange& range) {
  const bool isNvr = type.IsTypeNvr();
  Request request{code, Request::kCommand, Bytes(isNvr ? kChannels.End() : kEnd.second.End())};
  ByteWriter out(request.data);
  WriteTime(out, kStart, range.start);
  if (range.end) WriteTime(out, kEnd, *range.end);
  if (isNvr) {
    out.Set(kChannels, range.channels);
  } else {
    out.Set(kChannelMask, range.channelMask);
  }
  return request;
}

Request ChannelSelectionRequest(const ChannelList& channels) {
  return {0x87, Request::kCommand, Bytes(channels.begin(), channels.end())};
}

}  // namespace karu
