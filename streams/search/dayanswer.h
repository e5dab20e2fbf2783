#pragma once

#include <span>
#include <vector>

#include "karu/search.h"
#include "session/deviceclock.h"
#include "streams/search/timeline.h"

namespace karu {

/// The records that answer one day search, and the memory that they point to.
class CDayAnswer {
 public:
  CDayAnswer(const SearchDateRequest& request, ucObjectID device);
  CDayAnswer(const CDayAnswer&) = delete;
  CDayAnswer& operator=(const CDayAnswer&) = delete;

  /// An entry for every channel that was asked for, cut to the end of the day.
  qavResultDay* FromDvr(const Timelines& timelines, const DeviceClock& clock);

  /// Entries only for the channels that have recordings, and not cut.
  qavResultDay* FromNvr(const Timelines& timelines);

 private:
  void FillEntry(size_t index, ucObjectID channel, std::span<const Segment> segments, bool isDvr);
  qav_timeline_tag ToRecord(Segment segment, bool isDvr) const;

  const SearchDateRequest& m_request;
  const ucObjectID m_device;
  std::vector<DayChannelEntry> m_entries;
  std::vector<std::vector<qav_timeline_tag>> m_records;
  qavResultDay m_result{};
};

}  // namespace karu
