/*
 * Adds up the waits that a scan window hands out, across the wrap of the 32-bit tick and for a
 * caller that comes back late.
 */
#include "discovery/scanwindow.h"

#include <gtest/gtest.h>

namespace karu {
namespace {

TEST(ScanWindow, LastsItsSecondsAndOneMoreAcrossEveryWrap) {
  // 4294967 seconds are the most that 32 bits hold as milliseconds.
  for (const uint32_t seconds : {0U, 20U, 4294967U, 0x7FFFFFFFU, 0xFFFFFFFFU}) {
    // This is 256 ms before the counter wraps, so even the window of 0 seconds, which lasts 1000
    // ms, crosses the wrap.
    uint32_t tick = 0xFFFFFF00;
    uint64_t listenedMs = 0;
    CScanWindow window(seconds, tick);
    while (const uint32_t waitMs = window.NextWaitMs(tick)) {
      tick += waitMs;
      listenedMs += waitMs;
    }
    EXPECT_EQ(listenedMs, seconds * 1000ULL + 1000);
  }
}

TEST(ScanWindow, EndsWhenASlowSinkOutlastsIt) {
  // One second makes a window of 2000 ms: 500 are left at 1500, and at 9000 the answer is 0 rather
  // than a negative number wrapped around.
  CScanWindow window(1, 0);
  EXPECT_EQ(window.NextWaitMs(1500), 500U);
  EXPECT_EQ(window.NextWaitMs(9000), 0U);
}

}  // namespace
}  // namespace karu
