#pragma once

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace karu::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

/// How long every wait lasts unless told otherwise. Only a failing test waits this long, so it is
/// sized for a crowded, emulated processor.
constexpr Duration kPatience = 20s;

/// What every Wait... function throws, so that a test ends at the first thing that does not come.
class CTimeout : public std::runtime_error {
 public:
  explicit CTimeout(const std::string& what) : std::runtime_error("waited in vain for " + what) {}
};

/// Polls until the condition holds; false when it never did.
template <typename Condition>
[[nodiscard]] bool Eventually(Condition condition, Duration limit = kPatience) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

/// In place of std::latch, which loses wake-ups with MinGW's GCC 12. It never waits for good.
class CLatch {
 public:
  explicit CLatch(size_t count) : m_count(count) {}

  void CountDown() { --m_count; }

  void Wait() const {
    if (!Eventually([this] { return m_count == 0; })) throw CTimeout("a latch");
  }

  void ArriveAndWait() {
    CountDown();
    Wait();
  }

 private:
  std::atomic<size_t> m_count;
};

/// In milliseconds: a plain number reads better in a failed comparison.
inline long long MsBetween(Clock::time_point from, Clock::time_point to = Clock::now()) {
  return std::chrono::duration_cast<Duration>(to - from).count();
}

}  // namespace karu::test
