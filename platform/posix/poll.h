#pragma once

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/clock.h"
#include "platform/event.h"

namespace karu {

/// Waits for `events` on a descriptor, or for `stop`. True in the first case. May return early.
inline bool Poll(intptr_t descriptor, short events, uint32_t timeoutMs, const CEvent& stop) {
  pollfd waits[] = {{static_cast<int>(descriptor), events, 0},
                    {static_cast<int>(stop.Native()), POLLIN, 0}};
  const int timeout =
      timeoutMs == kForever ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
  return poll(waits, 2, timeout) > 0 && waits[0].revents != 0;
}

}  // namespace karu
