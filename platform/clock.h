#pragma once

#include <cstdint>

namespace karu {

/// As a time-out in milliseconds: no limit.
constexpr uint32_t kForever = UINT32_MAX;

/// Milliseconds of a steady clock. It wraps every 49 days, so only differences have a meaning.
uint32_t TickCount();

/// UTC seconds since 1970.
uint32_t CurrentTime();

void SleepMs(uint32_t ms);

/// Spreads one time-out over several waits.
class CDeadline {
 public:
  explicit CDeadline(uint32_t timeoutMs) : m_start(TickCount()), m_timeoutMs(timeoutMs) {}

  uint32_t RemainingMs() const {
    if (m_timeoutMs == kForever) return kForever;
    const uint32_t elapsed = TickCount() - m_start;
    return elapsed < m_timeoutMs ? m_timeoutMs - elapsed : 0;
  }

  bool HasPassed() const { return RemainingMs() == 0; }

 private:
  uint32_t m_start;
  uint32_t m_timeoutMs;
};

}  // namespace karu
