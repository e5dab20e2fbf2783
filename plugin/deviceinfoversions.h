// The two versions of the device information differ only in the width of the password.
#pragma once

#include <algorithm>
#include <cstring>

#include "karu/deviceinfo.h"

namespace karu {

/// From either version to the other. Texts are copied as raw bytes; all else in `to` becomes zero.
template <class To, class From>
void ConvertDeviceInfo(To& to, const From& from) {
  const auto copy = [](auto& target, const auto& source) {
    std::memcpy(&target, &source, std::min(sizeof(target), sizeof(source)));
  };
  std::memset(&to, 0, sizeof(to));
  copy(to.szDeviceName, from.szDeviceName);
  copy(to.szModelName, from.szModelName);
  copy(to.szExtra1, from.szExtra1);
  copy(to.nConnectMode, from.nConnectMode);
  copy(to.bMACAddress, from.bMACAddress);
  copy(to.szAddress, from.szAddress);
  copy(to.nPort, from.nPort);
  copy(to.nWebPort, from.nWebPort);
  copy(to.szUserID, from.szUserID);
  copy(to.szPassword, from.szPassword);
  copy(to.bExtra2, from.bExtra2);
  copy(to.szExtra3, from.szExtra3);
  copy(to.szFWVersion, from.szFWVersion);
  copy(to.nExtra4, from.nExtra4);
  copy(to.nAutoReconnect, from.nAutoReconnect);
  copy(to.szDdnsAddress, from.szDdnsAddress);
  copy(to.szDdnsID, from.szDdnsID);
  copy(to.nDeviceTime, from.nDeviceTime);
  copy(to.tzi, from.tzi);
}

}  // namespace karu
