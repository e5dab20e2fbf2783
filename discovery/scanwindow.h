#pragma once

#include <algorithm>
#include <cstdint>

namespace karu {

/// How much longer a scan listens. Unlike a CDeadline it can outlast the wrap of the tick count, so
/// kScanForever needs no case of its own: it is 136 years.
class CScanWindow {
 public:
  /// The second in which a scan starts does not count, so a scan of 0 seconds hears its answers.
  constexpr CScanWindow(uint32_t seconds, uint32_t tick)
      : m_remainingMs((uint64_t{seconds} + 1) * 1000), m_lastTick(tick) {}

  /// How long to wait before asking again; 0 when the scan is over.
  constexpr uint32_t NextWaitMs(uint32_t tick) {
    m_remainingMs -= std::min<uint64_t>(m_remainingMs, tick - m_lastTick);
    m_lastTick = tick;
    return static_cast<uint32_t>(std::min(m_remainingMs, kLongestWaitMs));
  }

 private:
  static constexpr uint64_t kLongestWaitMs = uint64_t{24} * 60 * 60 * 1000;

  uint64_t m_remainingMs;
  uint32_t m_lastTick;
};

}  // namespace karu
