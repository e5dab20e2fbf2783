// What a DevSink receives. Each record, and all it points to, is valid only during the call.
#pragma once

#include <stdint.h>

#include "karu/layout.h"
#include "karu/objects.h"

namespace karu {

/// Ends one host command.
struct CommandResult {
  uint32_t nCmd;    ///< qav_cmd_t
  uint16_t wReqID;  ///< Low 16 bits of the host's request id.
  uint16_t wPadding;
  uint32_t nDeviceID;
  uint32_t nReserved;
  void* pData;       ///< The command's block, the data that it asked for, or null.
  uint32_t nStatus;  ///< CommandStatus
};
KARU_SIZE(CommandResult, 24);
KARU_OFFSET(CommandResult, nDeviceID, 8);
KARU_OFFSET(CommandResult, nStatus, 20);

struct qavEvent {
  uint32_t nEvent;     ///< qav_event_t
  uint32_t nDeviceID;  ///< 0 for the discovery events.
  uint32_t nValue;     ///< The status of a MID_OPENED or an IP install; else 0.
  void* pData;
};
KARU_SIZE(qavEvent, 16);
using qavAlarmEvent = qavEvent;

enum DeviceEventKind : uint32_t {
  EVENT_MOTION = 0,
  EVENT_VIDEO_LOSS = 1,
  EVENT_ALARM_IN = 2,
  EVENT_ALARM_OUT = 3,
  EVENT_VIDEO_BACK = 5,
};

/// The data of QAV_EVT_DEVICE_EVENT.
struct qavDeviceEvent {
  uint32_t nKind;  ///< DeviceEventKind
  uint32_t nReserved;
  ucObjectID objectID;
  char szSource[41];  ///< The model, or the name of the alarm output.
  char szText[21];
  uint32_t nState;  ///< 1 for an alarm output that went on.
  uint32_t nTime;   ///< Seconds since 1970 by the device's clock.
};
KARU_SIZE(qavDeviceEvent, 88);
KARU_OFFSET(qavDeviceEvent, szText, 59);
KARU_OFFSET(qavDeviceEvent, nState, 80);

/// The data of QAV_EVT_ALARM: only objectID, that of the alarm input, and nTime are set.
using qavAlarmData = qavDeviceEvent;

enum MediaEventKind : uint32_t {
  MID_OPENED = 1,  ///< The stream came up, or was refused, while no media request waited.
  MID_CLOSED = 2,
  MID_SPEED = 4,
  MID_PAUSED = 5,
};

/// The data of QAV_EVT_MEDIA.
struct midEvent {
  uint32_t nKind;  ///< MediaEventKind
  uint32_t nReserved;
  uint32_t nMediaID;
  uint32_t nStreamKind;  ///< MediaStreamKind
  int32_t nValue;        ///< The play speed for MID_SPEED and MID_PAUSED; else 1.
  ucObjectID objectID;   ///< Of the device.
  uint16_t wPadding;
};
KARU_SIZE(midEvent, 32);
KARU_OFFSET(midEvent, objectID, 20);

enum AreaZoomState : uint32_t { AREA_ZOOM_STARTED = 1, AREA_ZOOM_ENDED = 2 };

/// The data of QAV_EVT_AREA_ZOOM.
struct areazoomEvent {
  ucObjectID objectID;  ///< Of the channel.
  uint16_t wPadding;
  uint32_t nState;  ///< AreaZoomState
  uint32_t nReserved;
};
KARU_SIZE(areazoomEvent, 20);
KARU_OFFSET(areazoomEvent, nState, 12);

}  // namespace karu
