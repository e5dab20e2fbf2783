// From a device's object-list reply to its identity and the host's object records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "karu/objects.h"
#include "session/deviceclock.h"
#include "wire/bytes.h"
#include "wire/devicetype.h"

namespace karu {

/// The rights of a login, which show in a recorder's channel records.
using LoginFlags = std::array<bool, 4>;

using AlarmOutStates = std::array<bool, 16>;

/// What goes into the records besides the reply.
struct ObjectListContext {
  uint32_t deviceID;
  std::string address;
  uint32_t port;
  LoginFlags loginFlags;
  AlarmOutStates alarmOutState;
};

/// What the reply adds to the device information.
struct ObjectInfo {
  std::string model;
  std::string firmware;
  ucObjectID objectID;
  uint16_t webPort;
  uint32_t deviceTime;
  TimeZoneInformation tzi;
};

struct ObjectList {
  DeviceType type;
  DeviceClock clock;
  LoginFlags loginFlags;  ///< As the list leaves them, for the rest of the login.

  // Only for a model that has a template.
  std::optional<ObjectInfo> info;
  ObjectListKind kind = LIST_UNKNOWN;
  std::vector<qavObject> objects;
};

/// Nothing when the reply ends before its channel titles; other missing bytes read as zero.
std::optional<ObjectList> ReadObjectList(ByteSpan reply, const ObjectListContext& context);

/// The camera behind a network recorder's channel, from the reply on that channel's live session.
std::optional<DeviceType> ReadCameraType(ByteSpan reply);

}  // namespace karu
