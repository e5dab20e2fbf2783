// How a device is reached, and what it has said about itself.
#pragma once

#include <stdint.h>

#include "karu/layout.h"

namespace karu {

/// When daylight time starts or ends each year. Laid out like the system's SYSTEMTIME.
struct TimeZoneRule {
  uint16_t wYear;
  uint16_t wMonth;      ///< 1 to 12; 0 in a zone without daylight time.
  uint16_t wDayOfWeek;  ///< 0 is Sunday.
  uint16_t wDay;        ///< The n-th such weekday of the month; 5 is the last.
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

/// Laid out like the system's TIME_ZONE_INFORMATION, so a host may copy one onto the other.
struct TimeZoneInformation {
  int32_t Bias;  ///< Minutes; UTC = local standard time + Bias.
  char16_t StandardName[32];
  TimeZoneRule StandardDate;  ///< End of daylight time, in local daylight time.
  int32_t StandardBias;
  char16_t DaylightName[32];
  TimeZoneRule DaylightDate;  ///< Start of daylight time, in local standard time.
  int32_t DaylightBias;       ///< Minutes added to Bias during daylight time.
};
KARU_SIZE(TimeZoneInformation, 172);
KARU_OFFSET(TimeZoneInformation, StandardDate, 68);
KARU_OFFSET(TimeZoneInformation, DaylightDate, 152);

enum ConnectMode : uint32_t {
  CONNECT_BY_ADDRESS = 1,  ///< szAddress and nPort.
  CONNECT_BY_DDNS = 5,     ///< Look szDdnsID up before every connection.
};

/// Given with the connect commands and completed from the device's object list. The fields named
/// "Extra" and the device name are the host's own and are only carried along.
struct qavDeviceInfo {
  char szDeviceName[64];
  char szModelName[64];  ///< From the object list.
  char szExtra1[64];
  uint32_t nConnectMode;   ///< ConnectMode
  uint8_t bMACAddress[6];  ///< From the object list.
  char szAddress[256];     ///< Dotted IPv4 text; replaced by a DDNS answer.
  uint32_t nPort;          ///< Control port; media flows on nPort + 1. Replaced by a DDNS answer.
  uint32_t nWebPort;       ///< From a DDNS answer or the object list.
  char szUserID[32];       ///< The device gets the first 8 characters.
  char szPassword[10];     ///< The device gets the first 8 characters.
  uint8_t bExtra2;
  char szExtra3[30];
  char szFWVersion[128];  ///< From the object list.
  uint32_t nExtra4[4];
  uint32_t nAutoReconnect;  ///< Non-zero: a lost or failed connection is tried again after 5 s.
  char szDdnsAddress[256];  ///< The last DDNS answer.
  char szDdnsID[21];
  uint32_t nDeviceTime;     ///< The device's clock, filled in by IDevice::GetDeviceInfo.
  TimeZoneInformation tzi;  ///< From the object list.
};
KARU_SIZE(qavDeviceInfo, 1148);
KARU_OFFSET(qavDeviceInfo, nConnectMode, 192);
KARU_OFFSET(qavDeviceInfo, szAddress, 202);
KARU_OFFSET(qavDeviceInfo, nPort, 460);
KARU_OFFSET(qavDeviceInfo, szPassword, 500);
KARU_OFFSET(qavDeviceInfo, szFWVersion, 541);
KARU_OFFSET(qavDeviceInfo, nAutoReconnect, 688);
KARU_OFFSET(qavDeviceInfo, szDdnsID, 948);
KARU_OFFSET(qavDeviceInfo, tzi, 976);

/// qavDeviceInfo with a wider password field, of which the library keeps 10 bytes.
struct qavDeviceInfo2 {
  char szDeviceName[64];
  char szModelName[64];
  char szExtra1[64];
  uint32_t nConnectMode;
  uint8_t bMACAddress[6];
  char szAddress[256];
  uint32_t nPort;
  uint32_t nWebPort;
  char szUserID[32];
  char szPassword[32];
  uint8_t bExtra2;
  char szExtra3[30];
  char szFWVersion[128];
  uint32_t nExtra4[4];
  uint32_t nAutoReconnect;
  char szDdnsAddress[256];
  char szDdnsID[21];
  uint32_t nDeviceTime;
  TimeZoneInformation tzi;
  uint32_t nReserved;
};
KARU_SIZE(qavDeviceInfo2, 1172);
KARU_OFFSET(qavDeviceInfo2, nPort, 460);
KARU_OFFSET(qavDeviceInfo2, szFWVersion, 563);
KARU_OFFSET(qavDeviceInfo2, nAutoReconnect, 708);
KARU_OFFSET(qavDeviceInfo2, szDdnsID, 968);
KARU_OFFSET(qavDeviceInfo2, tzi, 996);

}  // namespace karu
