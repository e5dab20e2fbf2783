#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "karu/codes.h"
#include "platform/lock.h"
#include "wire/devicetype.h"

namespace karu {

/// The host's media id for each channel of a session, 0 for none. For any thread.
class CMediaIdTable {
 public:
  uint32_t Get(uint32_t channel) const { return m_ids.at(channel); }
  void Set(uint32_t channel, uint32_t mediaID) { m_ids.at(channel) = mediaID; }

  size_t Count() const {
    return static_cast<size_t>(std::ranges::count_if(m_ids, [](uint32_t id) { return id != 0; }));
  }

  /// Set, unless the channel is taken or `limit` channels are.
  CommandStatus Claim(uint32_t channel, uint32_t mediaID, size_t limit) {
    const CScopedLock lock(m_claimLock);
    if (Get(channel) != 0) return QAV_ERR_ALREADY_RUNNING;
    if (mediaID != 0 && Count() >= limit) return QAV_ERR_AUTHORITY;
    Set(channel, mediaID);
    return QAV_OK;
  }

 private:
  CLock m_claimLock;
  std::array<std::atomic<uint32_t>, kMaxChannels> m_ids{};
};

}  // namespace karu
