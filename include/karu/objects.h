// The objects of a device: itself, its channels or video streams, its alarm outputs and inputs.
#pragma once

#include <stdint.h>

#include "karu/deviceinfo.h"
#include "karu/layout.h"

namespace karu {

enum ObjectType : uint8_t {
  OBJECT_RECORDER = 1,
  OBJECT_VIDEO_SERVER = 2,
  OBJECT_CHANNEL = 4,
  OBJECT_ALARM_IN = 5,
  OBJECT_VIDEO_STREAM = 6,
  OBJECT_ALARM_OUT = 23,
  OBJECT_CAMERA = 27,
};

/// Names one object. Events carry it, and commands address their channel or port with it.
struct ucObjectID {
  uint8_t bType;  ///< ObjectType
  uint8_t bMACAddress[6];
  uint8_t bGroup;  ///< 1; 0 for a camera itself.
  uint8_t bIndex;  ///< Counted from 1; 0 for a device and for a camera's one channel.
  uint8_t bReserved;
};
KARU_SIZE(ucObjectID, 10);

/// One object. The capability bits and the values A to M are fixed by the model and the rights of
/// the login; their meaning is the host's.
struct qavObject {
  uint32_t nDeviceID;
  uint32_t nReserved1;
  ucObjectID objectID;
  char szName[64];
  uint8_t bEnabled;  ///< 0 for an alarm input, else 1.
  uint8_t bReserved2;
  uint32_t nCapabilities;
  uint32_t nValueA;
  uint32_t nValueB;
  uint32_t nValueC;
  uint32_t nValueD;
  uint32_t nValueE;
  uint32_t nReserved3;
  uint32_t nValueF;
  uint32_t nValueG;
  uint32_t nValueH;
  uint32_t nAlarmOutState;  ///< 1 for an alarm output that is on.
  uint32_t nReserved4;
  uint8_t bValueI;
  uint8_t bValueJ;
  uint8_t bValueK;
  uint8_t bValueL;
  uint32_t nValueM;
  uint8_t bReserved5;
  char szTitle[65];
  uint16_t wAlarmInNumber;  ///< Of an alarm input, counted from 1.
  uint8_t bReserved6[52];
};
KARU_SIZE(qavObject, 260);
KARU_OFFSET(qavObject, szName, 18);
KARU_OFFSET(qavObject, nCapabilities, 84);
KARU_OFFSET(qavObject, nValueF, 112);
KARU_OFFSET(qavObject, nAlarmOutState, 124);
KARU_OFFSET(qavObject, nValueM, 136);
KARU_OFFSET(qavObject, szTitle, 141);
KARU_OFFSET(qavObject, wAlarmInNumber, 206);

enum ObjectListKind : uint32_t {
  LIST_UNKNOWN = 0,
  LIST_RECORDER = 1,
  LIST_VIDEO_SERVER = 2,
  LIST_CAMERA = 0x601,
};

/// The answer to QAV_CMD_OBJECT_LIST and the data of QAV_EVT_OBJECT_LIST.
struct qavObjects {
  uint32_t nKind;  ///< ObjectListKind
  uint32_t nCount;
  qavObject* pObjects;  ///< The device comes first. Null for an unknown model.
  TimeZoneInformation tzi;
};
KARU_SIZE(qavObjects, 184);
KARU_OFFSET(qavObjects, tzi, 12);

}  // namespace karu
