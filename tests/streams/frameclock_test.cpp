#include "streams/frameclock.h"

#include <gtest/gtest.h>

#include <vector>

namespace karu::test {
namespace {

TEST(FrameClockTest, FollowsTheTicksWithinTheDevicesSecond) {
  struct Step {
    uint32_t tick;
    uint32_t second;
    uint32_t time;
  };
  const struct {
    const char* what;
    uint32_t fps;
    std::vector<Step> steps;
  } kCases[] = {
      {"starts at 0", 25, {{700, 50, 0}, {701, 50, 40}, {703, 50, 120}, {703, 50, 120}}},
      {"stops at 999", 25, {{1, 50, 0}, {25, 50, 960}, {26, 50, 999}, {30, 50, 999}}},
      {"jumps with the second", 25, {{1, 50, 0}, {30, 50, 999}, {31, 51, 1000}, {32, 51, 1040}}},
      {"skips seconds", 25, {{1, 50, 0}, {2, 50, 40}, {3, 57, 7000}}},
      {"goes back with the device", 25, {{1, 50, 0}, {2, 59, 9000}, {3, 52, 2000}}},
      {"keeps fractions", 30, {{0, 50, 0}, {1, 50, 33}, {2, 50, 66}, {3, 50, 100}}},
      {"the ticks wrap", 25, {{0xFFFFFFFF, 50, 0}, {1, 50, 80}}},
      {"the ticks go back", 1, {{9, 50, 0}, {8, 50, 999}, {9, 51, 1000}}},
      {"the time wraps", 25, {{1, 50, 0}, {2, 4'295'017, 4'294'967'000}, {3, 4'295'019, 1000}}},
  };
  for (const auto& each : kCases) {
    CFrameClock clock;
    for (const Step& step : each.steps) {
      EXPECT_EQ(clock.Follow(step.tick, step.second, each.fps), step.time)
          << each.what << ", tick " << step.tick;
    }
  }
}

TEST(FrameClockTest, RoundingNeverCostsAMillisecond) {
  for (uint32_t fps = 1; fps < 32; ++fps) {
    CFrameClock clock;
    for (uint32_t tick = 0; tick < 10 * fps; ++tick) {
      ASSERT_EQ(clock.Follow(tick, 50 + tick / fps, fps), tick * 1000 / fps) << fps << " fps";
    }
  }
}

}  // namespace
}  // namespace karu::test
