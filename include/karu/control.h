// Parameter blocks of the commands that control the library, a device or a camera.
//
// A camera command addresses an open live channel by objectID.bIndex, counted from 1. Index 0 means
// the device's own channel: on a camera with several streams, the highest one that is open.
#pragma once

#include <stdint.h>

#include "karu/layout.h"
#include "karu/objects.h"

namespace karu {

enum EventIntervalKind : uint32_t {
  INTERVAL_BOTH = 0,  ///< As is every value not listed.
  INTERVAL_MOTION = 1,
  INTERVAL_ALARM = 2,
  INTERVAL_NEITHER = 3,
};

/// How often, at most, a lasting alarm or motion is reported. One second at first.
struct EventIntervalBlock {
  uint32_t nKind;    ///< EventIntervalKind
  int32_t nSeconds;  ///< Less than 1 counts as 1.
};
KARU_SIZE(EventIntervalBlock, 8);

/// In the answer, objectID names the device instead of the channel where the model has a talk code.
struct TalkBlock {
  uint32_t nOn;  ///< 1 starts talk, any other value stops it.
  ucObjectID objectID;
  uint16_t wPadding;
};
KARU_SIZE(TalkBlock, 16);

struct AlarmOutBlock {
  ucObjectID objectID;  ///< bIndex is the port, 1 to 4.
  uint16_t wPadding;
  uint32_t nOn;  ///< 1 switches on, any other value off.
};
KARU_SIZE(AlarmOutBlock, 16);

struct CameraMenuBlock {
  ucObjectID objectID;
  uint16_t wPadding;
  uint32_t nKey;  ///< 1 to 8.
  uint32_t nReserved[3];
};
KARU_SIZE(CameraMenuBlock, 28);
KARU_OFFSET(CameraMenuBlock, nKey, 12);

struct PtzControlBlock {
  ucObjectID objectID;
  uint16_t wPadding;
  /// 1 to 8 pan and tilt; 9, 10, 12, 13, 18 and 19 drive the lens; 15 to 17 are not supported.
  /// Any other value stops the camera, and 11 also asks where it stopped.
  uint32_t nOperation;
  uint32_t nSpeed;  ///< 0 to 100.
  uint32_t nReserved[2];
};
KARU_SIZE(PtzControlBlock, 28);
KARU_OFFSET(PtzControlBlock, nSpeed, 16);

enum HptzKind : uint32_t { HPTZ_PRESET = 0, HPTZ_SCAN = 2, HPTZ_AUTOPAN = 4 };

struct HptzBlock {
  ucObjectID objectID;
  uint16_t wPadding;
  uint32_t nKind;    ///< HptzKind
  uint32_t nNumber;  ///< The camera gets the low byte.
  uint32_t nReserved[6];
};
KARU_SIZE(HptzBlock, 44);
KARU_OFFSET(HptzBlock, nNumber, 16);

struct hptzEntry {
  uint32_t nNumber;
  char szName[21];
  uint8_t bPadding[3];
};

/// The answer to every preset command but the move. Always presets 1 to 20: the list is not read
/// from the device.
struct hptzList {
  ucObjectID objectID;  ///< As in the command.
  uint16_t wPadding;
  uint32_t nCount;
  uint32_t nReserved;
  hptzEntry entries[20];
};
KARU_SIZE(hptzList, 580);
KARU_OFFSET(hptzList, entries, 20);

struct AreaZoomBlock {
  ucObjectID objectID;
  uint16_t wPadding;
  int32_t nX1;  ///< Two opposite corners of the rectangle, in screen pixels.
  int32_t nY1;
  int32_t nX2;
  int32_t nY2;
  int32_t nScreenWidth;
  int32_t nScreenHeight;
  uint32_t nReserved[2];
  int32_t nHistoryIndex;  ///< For the history command only: 0 is the oldest of the last 5 moves.
};
KARU_SIZE(AreaZoomBlock, 48);
KARU_OFFSET(AreaZoomBlock, nScreenHeight, 32);
KARU_OFFSET(AreaZoomBlock, nHistoryIndex, 44);

/// A position in the camera's own units: where to go, or, in an answer, where it is.
struct PositionBlock {
  ucObjectID objectID;
  uint16_t wPadding;
  int32_t nPan;
  int32_t nTilt;
  int32_t nZoom;
  uint32_t nReserved;
};
KARU_SIZE(PositionBlock, 28);
KARU_OFFSET(PositionBlock, nZoom, 20);

}  // namespace karu
