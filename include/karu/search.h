// Searching and playing recordings. All times are UTC seconds since 1970.
#pragma once

#include <stdint.h>

#include "karu/layout.h"
#include "karu/objects.h"

namespace karu {

enum AuthorityOperation : uint8_t { AUTHORITY_GET = 0, AUTHORITY_RELEASE = 1 };

/// The search authority is what calendars, timelines and playback need first.
struct AuthorityBlock {
  uint8_t bKind;       ///< Must not be 0.
  uint8_t bOperation;  ///< AuthorityOperation
};
KARU_SIZE(AuthorityBlock, 2);

enum SearchOperation : uint32_t {
  SEARCH_PAUSE = 1,
  SEARCH_PLAY = 2,
  SEARCH_SLOW_PLAY = 3,  ///< Not supported.
  SEARCH_SEEK = 4,
  SEARCH_STEP_FORWARD = 5,   ///< Not supported.
  SEARCH_STEP_BACKWARD = 6,  ///< Not supported.
};

/// Steers all of a device's search streams together.
struct SearchControlBlock {
  uint32_t nOperation;  ///< SearchOperation
  int32_t nSpeed;       ///< To play at: -64 to 64, rounded to a power of two.
  uint32_t nTime;       ///< To seek to.
  uint32_t nReserved1[2];
  uint32_t nMediaID;
  uint32_t nReserved2;
};
KARU_SIZE(SearchControlBlock, 28);
KARU_OFFSET(SearchControlBlock, nMediaID, 20);

enum RecordingKind : uint32_t { RECORDING_EVENT = 0x02, RECORDING_NORMAL = 0x10 };

/// Asks for a month's calendar, whose answer is this block again, or for a day's timeline.
struct SearchDateRequest {
  /// For a day: 0x02 or 0x04 selects event recordings, 0x10 or 0x20 normal ones, none of them both.
  uint32_t kindFlags;
  uint32_t start;  ///< Any instant of the month, or the start of the day.
  uint32_t end;    ///< The end of the day.
  uint32_t value;  ///< Comes back in the first segment of each channel.
  uint32_t channelCount;
  ucObjectID channels[16];
  uint32_t dayMask;  ///< In the calendar's answer: bit d - 1 is set when day d has recordings.
};
KARU_SIZE(SearchDateRequest, 184);
KARU_OFFSET(SearchDateRequest, channels, 20);
KARU_OFFSET(SearchDateRequest, dayMask, 180);

/// One recorded segment.
struct qav_timeline_tag {
  int32_t start;
  int32_t end;
  uint32_t kind;  ///< RecordingKind
  char text[24];  ///< "DVR"
  uint32_t value;
  uint32_t reserved;
};
KARU_SIZE(qav_timeline_tag, 44);
KARU_OFFSET(qav_timeline_tag, value, 36);

struct DayChannelEntry {
  ucObjectID deviceObject;
  ucObjectID channelObject;
  char name[20];
  uint32_t recordCount;
  qav_timeline_tag* records;
};
KARU_SIZE(DayChannelEntry, 48);
KARU_OFFSET(DayChannelEntry, recordCount, 40);

/// The answer to QAV_CMD_SEARCH_DAY. A network recorder leaves out channels without recordings.
struct qavResultDay {
  uint32_t m_nCount;
  DayChannelEntry* entries;
};
KARU_SIZE(qavResultDay, 8);

}  // namespace karu
