/*
 * Turns a device's ticks into milliseconds, each step starting from the time that the step before
 * it left, so frames must be passed in the order of the stream.
 */
#include "streams/frameclock.h"

#include <cmath>

namespace karu {
namespace {

constexpr uint32_t kMsPerSecond = 1000;

/// Removes the error that adding thirds and the like leaves next to a whole millisecond.
double Snapped(double time) {
  const double whole = std::floor(time);
  const double fraction = time - whole;
  if (fraction < 0.00001) return whole;
  return fraction > 0.9999 ? whole + 1 : time;
}

double Wrapped(double time) { return std::fmod(time, double{UINT32_MAX} + 1); }

uint32_t StartOfSecond(uint32_t time) { return time - time % kMsPerSecond; }

}  // namespace

uint32_t CFrameClock::Follow(uint32_t tick, uint32_t second, uint32_t ticksPerSecond) {
  const double elapsed = (tick - m_lastTick) * double{kMsPerSecond} / ticksPerSecond;
  if (second == m_lastSecond) {
    m_exactTime = Wrapped(Snapped(m_exactTime + elapsed));
    const auto time = static_cast<uint32_t>(m_exactTime);
    const uint32_t start = StartOfSecond(m_time);
    // At 5900, an exact time of 6020 within the same second gives 5999; m_exactTime keeps the
    // 6020.
    m_time = StartOfSecond(time) == start ? time : start + kMsPerSecond - 1;
  } else {
    // The first second seen starts at 0. Later, going from second 10 to 12 at 5999 gives 7000.
    m_time = m_lastSecond == 0 ? 0 : StartOfSecond(m_time + (second - m_lastSecond) * kMsPerSecond);
    m_exactTime = m_time;
  }
  m_lastSecond = second;
  m_lastTick = tick;
  return m_time;
}

uint32_t CFrameClock::Count(uint32_t tick, uint32_t msPerTick) {
  m_time += (tick - m_lastTick) * msPerTick;
  m_lastTick = tick;
  return m_time;
}

uint32_t CFrameClock::MoveToMillisecond(uint16_t millisecond) {
  // From 900 to 100 is 200 ms on; an equal position counts as a full second.
  const uint32_t carry = millisecond > m_lastMillisecond ? 0 : kMsPerSecond;
  m_time += carry + millisecond - m_lastMillisecond;
  m_lastMillisecond = millisecond;
  return m_time;
}

}  // namespace karu
