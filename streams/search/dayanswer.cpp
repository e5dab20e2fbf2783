#include "streams/search/dayanswer.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/log.h"
#include "wire/text.h"

namespace karu {
namespace {

bool IsSelected(RecordingKind kind, uint32_t kindFlags) {
  constexpr uint32_t kEventFlags = 0x02 | 0x04;
  constexpr uint32_t kNormalFlags = 0x10 | 0x20;
  if ((kindFlags & (kEventFlags | kNormalFlags)) == 0) return true;
  return (kindFlags & (kind == RECORDING_EVENT ? kEventFlags : kNormalFlags)) != 0;
}

std::span<const Segment> SegmentsOf(const Timelines& timelines, ucObjectID channel) {
  if (channel.bIndex < 1 || channel.bIndex > kMaxChannels) return {};
  return timelines[channel.bIndex - 1U];
}

std::string TimeText(int32_t seconds) {
  const std::tm time = SecondsToTm(seconds);
  char text[32];
  FormatText(text, "%d/%d/%d %d:%d:%d", YearOf(time), time.tm_mon + 1, time.tm_mday, time.tm_hour,
             time.tm_min, time.tm_sec);
  return text;
}

std::string RangeText(int32_t start, int32_t end) {
  return TimeText(start) + " ~ " + TimeText(end);
}

std::string TimeOfDayRangeText(uint32_t start, uint32_t end) {
  return RangeText(static_cast<int32_t>(start % kSecondsPerDay),
                   static_cast<int32_t>(end % kSecondsPerDay));
}

}  // namespace

CDayAnswer::CDayAnswer(const SearchDateRequest& request, ucObjectID device)
    : m_request(request),
      m_device(device),
      m_entries(std::clamp<size_t>(request.channelCount, 1, std::size(request.channels))),
      m_records(m_entries.size()),
      m_result{static_cast<uint32_t>(m_entries.size()), m_entries.data()} {}

qavResultDay* CDayAnswer::FromDvr(const Timelines& timelines, const DeviceClock& clock) {
  const std::string base = TimeOfDayRangeText(clock.FrameTimeToUtc(m_request.start),
                                              clock.FrameTimeToUtc(m_request.end));
  for (size_t i = 0; i < m_entries.size(); ++i) {
    Log("[KARU Timeline Search Base] %s\r\n", base.c_str());
    FillEntry(i, m_request.channels[i], SegmentsOf(timelines, m_request.channels[i]), true);
  }
  return &m_result;
}

qavResultDay* CDayAnswer::FromNvr(const Timelines& timelines) {
  // A request without channels gets one empty entry.
  const size_t asked = std::min<size_t>(m_request.channelCount, m_entries.size());
  size_t filled = 0;
  for (const ucObjectID& channel : std::span(m_request.channels).first(asked)) {
    const std::span<const Segment> segments = SegmentsOf(timelines, channel);
    if (segments.empty()) {
      --m_result.m_nCount;
      Log("[KARU NVR Timeline Checker] CH:%d - No Data (%d), qavResultDay.m_nCount:%d\r\n",
          channel.bIndex, 0, static_cast<int>(m_result.m_nCount));
      continue;
    }
    Log("[KARU NVR Timeline Search Base CH:%d] %s\r\n", channel.bIndex,
        TimeOfDayRangeText(m_request.start, m_request.end).c_str());
    FillEntry(filled++, channel, segments, false);
  }
  return &m_result;
}

void CDayAnswer::FillEntry(size_t index, ucObjectID channel, std::span<const Segment> segments,
                           bool isDvr) {
  std::vector<qav_timeline_tag>& records = m_records[index];
  for (const Segment& segment : segments) {
    if (!IsSelected(segment.kind, m_request.kindFlags)) continue;
    const std::string range = RangeText(segment.start, segment.end);
    const auto kind = static_cast<int>(segment.kind);
    if (isDvr) {
      Log("[KARU Timeline] %s [%d]\r\n", range.c_str(), kind);
    } else {
      Log("[KARU NVR Timeline CH:%d] %s [%d]\r\n", channel.bIndex, range.c_str(), kind);
    }
    const qav_timeline_tag& record = records.emplace_back(ToRecord(segment, isDvr));
    Log("[KARU Timeline Out] %s [%d]\r\n", RangeText(record.start, record.end).c_str(), kind);
  }
  if (!records.empty()) records.front().value = m_request.value;

  DayChannelEntry& entry = m_entries[index];
  entry = {.deviceObject = m_device,
           .channelObject = channel,
           .recordCount = static_cast<uint32_t>(records.size()),
           .records = records.data()};
  FormatText(entry.name, "Cam %02d", channel.bIndex);
}

qav_timeline_tag CDayAnswer::ToRecord(Segment segment, bool isDvr) const {
  const auto onTheDay = [this](int32_t timeOfDay) {
    return static_cast<int32_t>(m_request.start + static_cast<uint32_t>(timeOfDay));
  };
  const int32_t end = onTheDay(segment.end);
  return {.start = std::max(onTheDay(segment.start), onTheDay(0)),
          .end = isDvr ? std::min(end, static_cast<int32_t>(m_request.end)) : end,
          .kind = segment.kind,
          .text = "DVR"};
}

}  // namespace karu
