// The requests of the device session, and those that every control connection can carry.
#pragma once

#include <cstdint>
#include <string_view>

#include "wire/bytes.h"
#include "wire/packet.h"

namespace karu {

enum LoginMode : uint8_t {
  LOGIN_MODE_LIVE = 1,
  LOGIN_MODE_SEARCH = 2,
  LOGIN_MODE_BACKUP = 3,
  LOGIN_MODE_EVENT = 9,  ///< The device session.
};

Request LoginRequest(LoginMode mode, std::string_view userId, std::string_view password);
Request HeartBeatRequest();
Request ObjectListRequest();
Request TalkRequest(bool on);
Request AlarmOutRequest(uint8_t port, bool on);

/// At most Request::kMaxData bytes.
Request AudioRequest(ByteSpan audio);

}  // namespace karu
