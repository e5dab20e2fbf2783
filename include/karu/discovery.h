// Finding devices on the local network and giving a camera a new address.
#pragma once

#include <stdint.h>

#include "karu/layout.h"

namespace karu {

/// A scan duration: listen until the next scan or install.
constexpr uint32_t kScanForever = 0xFFFFFFFF;

/// A device's identity and network settings. Addresses are dotted IPv4 texts.
struct NetworkIdentity {
  uint32_t nReserved;
  char szVendor[64];
  char szModelName[64];
  char szName[64];
  char szAddress[256];
  char szSubnetMask[256];
  char szGateway[256];
  uint8_t bMACAddress[6];
  uint16_t wPadding;
  uint32_t nFirstPort;
  uint32_t nSecondPort;
};
KARU_SIZE(NetworkIdentity, 980);
KARU_OFFSET(NetworkIdentity, szAddress, 196);
KARU_OFFSET(NetworkIdentity, bMACAddress, 964);
KARU_OFFSET(NetworkIdentity, nFirstPort, 972);

/// The data of QAV_EVT_DEVICE_FOUND, raised for every announce, repeats included.
struct FoundDeviceRecord {
  NetworkIdentity device;
  uint8_t bCamera;  ///< 1 for a camera or video server, 0 for a recorder.
  uint8_t bReserved[7];
};
KARU_SIZE(FoundDeviceRecord, 988);

enum IpInstallResult : uint32_t { IP_INSTALL_OK = 0, IP_INSTALL_WRONG_PASSWORD = 20 };

/// The block of QAV_CMD_DEVICE_IPINSTALL: the model and MAC address of a device that a scan has
/// found, and its new settings. As the data of QAV_EVT_IP_INSTALL: the settings that the device
/// confirmed or, after a wrong password, the request.
struct IpInstallRecord {
  NetworkIdentity device;
  char szPassword[16];  ///< The device gets the first 8 characters.
};
KARU_SIZE(IpInstallRecord, 996);

}  // namespace karu
