#pragma once

#include <cstdint>

namespace karu {

/// Gives the frames of one channel and medium their time in milliseconds, from the device's frame
/// counter and whole seconds. All of it wraps at 32 bits.
class CFrameClock {
 public:
  uint32_t Time() const { return m_time; }
  uint32_t LastSecond() const { return m_lastSecond; }
  void SetTime(uint32_t time) { m_time = time; }

  /// Moves on by the ticks since the last frame, but stays within the device's second: it stops at
  /// the 999th millisecond and jumps when the second changes.
  uint32_t Follow(uint32_t tick, uint32_t second, uint32_t ticksPerSecond);

  /// Moves on by the ticks alone.
  uint32_t Count(uint32_t tick, uint32_t msPerTick);

  /// Moves on to a position, 0 to 999, within some second.
  uint32_t MoveToMillisecond(uint16_t millisecond);

 private:
  uint32_t m_time = 0;
  double m_exactTime = 0;
  uint32_t m_lastSecond = 0;
  uint32_t m_lastTick = 0;
  uint16_t m_lastMillisecond = 0;
};

}  // namespace karu
