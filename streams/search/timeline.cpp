#include "streams/search/timeline.h"

#include "session/timehelpers.h"

namespace karu {
namespace {

constexpr size_t kMinutesPerDay = 1440;
constexpr unsigned kMapChannels = 16;

/// Follows one kind of recording on all channels of a map, minute by minute.
class CSegmentTracker {
 public:
  CSegmentTracker(Timelines& timelines, RecordingKind kind)
      : m_timelines(timelines), m_kind(kind) {}

  /// From `time` on, the channels whose bits are set record.
  void Step(uint32_t recording, int32_t time) {
    for (unsigned channel = 0; channel < kMapChannels; ++channel) {
      const bool was = (m_recording >> channel & 1) != 0;
      const bool is = (recording >> channel & 1) != 0;
      if (is && !was) m_starts[channel] = time;
      if (was && !is) m_timelines[channel].push_back({m_starts[channel], time, m_kind});
    }
    m_recording = recording;
  }

 private:
  Timelines& m_timelines;
  const RecordingKind m_kind;
  uint32_t m_recording = 0;
  std::array<int32_t, kMapChannels> m_starts{};
};

int32_t StartOfMinute(int32_t minute, std::optional<int32_t> dstHour) {
  const bool isAfterGap = dstHour && minute - 1 > *dstHour * 60;
  return minute * kSecondsPerMinute - (isAfterGap ? kSecondsPerHour : 0);
}

/// Hour, minute and second stand in a row.
int32_t TimeOfDay(const ByteReader& in, Field<uint16_t> hour) {
  return in[hour] * kSecondsPerHour + in[hour.Nth(1)] * kSecondsPerMinute + in[hour.Nth(2)];
}

}  // namespace

uint32_t ReadDayMask(ByteSpan reply) {
  constexpr Field<uint8_t> kFirstDay{1};
  constexpr unsigned kDays = 31;
  const ByteReader in(reply);
  uint32_t mask = 0;
  for (unsigned day = 0; day < kDays; ++day) {
    if (in[kFirstDay.Nth(day)] == 1) mask |= 1U << day;
  }
  return mask;
}

std::optional<Timelines> ReadDvrTimelines(ByteSpan reply, std::optional<int32_t> dstHour) {
  constexpr Field<uint16_t> kNormalMap{0};
  constexpr Field<uint16_t> kEventMap = kNormalMap.Nth(kMinutesPerDay);
  const ByteReader in(reply);
  if (!in.Has(kEventMap.Nth(kMinutesPerDay - 1))) return std::nullopt;

  Timelines timelines;
  CSegmentTracker normal(timelines, RECORDING_NORMAL);
  CSegmentTracker event(timelines, RECORDING_EVENT);
  for (size_t minute = 0; minute < kMinutesPerDay; ++minute) {
    const int32_t time = StartOfMinute(static_cast<int32_t>(minute), dstHour);
    const uint32_t events = in[kEventMap.Nth(minute)];
    // A minute with an event counts as an event only.
    normal.Step(in[kNormalMap.Nth(minute)] & ~events, time);
    event.Step(events, time);
  }
  normal.Step(0, kSecondsPerDay - 1);
  event.Step(0, kSecondsPerDay - 1);
  return timelines;
}

std::optional<Timelines> ReadNvrTimelines(ByteSpan reply) {
  constexpr Field<uint16_t> kCount{0};
  constexpr size_t kFirstRecord = 4;
  constexpr size_t kRecordSize = 16;
  // Within a record.
  constexpr Field<uint16_t> kStart{0};
  constexpr Field<uint16_t> kEnd{6};
  constexpr Field<uint8_t> kKind{12};
  constexpr Field<uint8_t> kChannel{13};
  constexpr uint8_t kNormal = 1;

  const size_t count = ByteReader(reply)[kCount];
  if (reply.size() < kFirstRecord + count * kRecordSize) return std::nullopt;

  Timelines timelines;
  for (size_t i = 0; i < count; ++i) {
    const ByteReader record(reply.subspan(kFirstRecord + i * kRecordSize, kRecordSize));
    if (record[kChannel] >= kMaxChannels) continue;
    timelines[record[kChannel]].push_back(
        {TimeOfDay(record, kStart), TimeOfDay(record, kEnd),
         record[kKind] == kNormal ? RECORDING_NORMAL : RECORDING_EVENT});
  }
  return timelines;
}

}  // namespace karu
