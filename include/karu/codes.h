// The numbers that a host and the library exchange: commands, statuses, events and stream kinds.
#pragma once

#include <stdint.h>

namespace karu {

/// Command codes, each with its parameter block. 24, 25 and 35 go through kr_execute, all others
/// through IDevice::Execute.
enum qav_cmd_t : uint32_t {
  QAV_CMD_DEVICE_CONNECT = 1,               ///< qavDeviceInfo
  QAV_CMD_DEVICE_DISCONNECT = 2,            ///< no block
  QAV_CMD_DEVICE_DELETE = 3,                ///< no block; only IDevice::Remove deletes a device
  QAV_CMD_DEVICE_RECONNECT = 4,             ///< qavDeviceInfo
  QAV_CMD_OBJECT_LIST = 5,                  ///< no block
  QAV_CMD_MEDIA_REQUEST = 6,                ///< MediaRequest
  QAV_CMD_DEVICE_TALK = 7,                  ///< TalkBlock
  QAV_CMD_SEARCH_CONTROL = 8,               ///< SearchControlBlock
  QAV_CMD_CAMERA_MENU = 9,                  ///< CameraMenuBlock
  QAV_CMD_PTZ_CAMERA_CONTROL = 10,          ///< PtzControlBlock
  QAV_CMD_HPTZ_MOVE = 12,                   ///< HptzBlock
  QAV_CMD_HPTZ_ADD = 13,                    ///< HptzBlock
  QAV_CMD_HPTZ_LIST = 14,                   ///< HptzBlock
  QAV_CMD_HPTZ_DELETE = 15,                 ///< HptzBlock
  QAV_CMD_HPTZ_DELETE_ALL = 16,             ///< HptzBlock
  QAV_CMD_SEARCH_CALENDAR = 17,             ///< SearchDateRequest
  QAV_CMD_SEARCH_DAY = 18,                  ///< SearchDateRequest
  QAV_CMD_ALARM_OUT_CONTROL = 22,           ///< AlarmOutBlock
  QAV_CMD_AUDIO_DATA = 23,                  ///< AudioFrameRecord, followed by its data
  QAV_CMD_DEVICE_AUTOSCAN = 24,             ///< uint32_t: seconds to listen, or kScanForever
  QAV_CMD_DEVICE_IPINSTALL = 25,            ///< IpInstallRecord
  QAV_CMD_AUTHORITY = 34,                   ///< AuthorityBlock
  QAV_CMD_EVENT_INTERVAL = 35,              ///< EventIntervalBlock
  QAV_CMD_AREA_ZOOM_CONTROL = 40,           ///< AreaZoomBlock
  QAV_CMD_ZOOM_1X_CONTROL = 41,             ///< ucObjectID of the channel
  QAV_CMD_AREA_ZOOM_HISTORY_CONTROL = 42,   ///< AreaZoomBlock
  QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL = 50,  ///< PositionBlock
  QAV_CMD_PTZ_GET_POS = 53,                 ///< PositionBlock
  QAV_CMD_DEVICE_CONNECT2 = 117,            ///< qavDeviceInfo2
  QAV_CMD_DEVICE_RECONNECT2 = 118,          ///< qavDeviceInfo2
  QAV_CMD_DEVICE_DISCONNECT2 = 119,         ///< no block
};

enum CommandStatus : uint32_t {
  QAV_OK = 0,  ///< Done; from Execute also: accepted, the result follows.
  QAV_ERR_FAIL = 1,
  QAV_ERR_NO_LIVE_SESSION = 2,
  QAV_ERR_INVALID_PARAM = 3,  ///< No block, a value out of range, or the asked state already holds.
  QAV_ERR_DISCARDED = 5,      ///< There is no connection to carry the request.
  QAV_ERR_CONNECT = 9,        ///< Bad connect mode, failed connection or failed send.
  QAV_ERR_LOGIN_1 = 21,       ///< The device refused the login with its answer 1.
  QAV_ERR_NOT_LOGON = 22,
  QAV_ERR_INVALID_HEADER = 23,
  QAV_ERR_LOGIN_2 = 33,  ///< The device refused the login with its answer 2.
  QAV_ERR_USER_FULL = 34,
  QAV_ERR_LOGIN_8 = 35,        ///< Login answer 8, or the device refused to switch an alarm output.
  QAV_ERR_TOO_SOON = 41,       ///< Internal: a deferred search has to wait.
  QAV_ERR_OTHER_PENDING = 48,  ///< Internal: another search of the same kind is out.
  QAV_ERR_AUTHORITY = 50,      ///< Login answer 8 to a search or backup, or a 17th search stream.
  QAV_ERR_NOT_SUPPORTED = 52,
  QAV_ERR_COMMAND_OVERFLOW = 57,  ///< More than 16 equal calendar or day searches in 500 ms.
  QAV_ERR_ALREADY_RUNNING = 789,
  QAV_ERR_PTZ_NOT_SUPPORTED = 1025,
  QAV_ERR_NO_AUTHORITY = 4104,
  QAV_ERR_NO_BACKUP_SESSION = 65554,
};

/// Event codes, each with the record that qavEvent::pData points to.
enum qav_event_t : uint32_t {
  QAV_EVT_DEVICE_CONNECTED = 101,     ///< none; the connection came back by itself
  QAV_EVT_DEVICE_DISCONNECTED = 102,  ///< none
  QAV_EVT_OBJECT_LIST = 103,          ///< qavObjects
  QAV_EVT_DEVICE_EVENT = 104,         ///< qavDeviceEvent
  QAV_EVT_MEDIA = 105,                ///< midEvent
  QAV_EVT_DEVICE_FOUND = 107,         ///< FoundDeviceRecord
  QAV_EVT_IP_INSTALL = 108,           ///< IpInstallRecord; nValue is an IpInstallResult
  QAV_EVT_ALARM = 109,                ///< qavAlarmData
  QAV_EVT_AREA_ZOOM = 113,            ///< areazoomEvent
};

enum MediaStreamKind : uint32_t {
  STREAM_LIVE = 1,
  STREAM_SEARCH = 2,   ///< Playback of recorded video.
  STREAM_BACKUP = 32,  ///< Export of a recorded time range.
};

}  // namespace karu
