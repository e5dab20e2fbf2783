// What needs a clock that a test can set. The records themselves are tested through the library.
#include "session/eventtracker.h"

#include <gtest/gtest.h>

#include "tests/support/bytes.h"

namespace karu {
namespace {

using test::Hex;

EventContext NvrAt(uint32_t tick) { return {.type = DeviceType{0x8101}, .tick = tick}; }

TEST(EventTracker, ARepeatIsDueAfterMoreThanTheIntervalAndDropsTheFractionOfASecond) {
  constexpr uint32_t kStart = UINT32_MAX - 9000;
  const Bytes motionAtSecond100 = Hex("20 01 0000 64000000 00 00");
  CEventTracker tracker;
  ASSERT_EQ(tracker.OnEvent(motionAtSecond100, NvrAt(kStart)).events.size(), 1U);
  EXPECT_TRUE(tracker.OnEvent(motionAtSecond100, NvrAt(kStart + 1000)).events.empty());

  constexpr uint32_t kNone = 0;
  const std::pair<uint32_t, uint32_t> steps[] = {
      {1000, kNone},  {1001, 101},  {2001, kNone}, {3999, 103},
      {8900, 107},    {9100, 107},  // The tick count has wrapped, which opens the gate.
      {10100, kNone}, {12200, 110},
  };
  for (const auto& [elapsed, time] : steps) {
    const std::vector<HostEvent> repeats = tracker.Repeat(NvrAt(kStart + elapsed));
    EXPECT_EQ(repeats.empty() ? kNone : repeats[0].record.nTime, time) << elapsed;
  }
}

TEST(EventTracker, TheAlarmsOfANetworkRecordersChannelShareAGateAndEndOneByOne) {
  CEventTracker tracker;
  const auto repeatAt = [&](uint32_t tick) {
    std::string text;
    for (const HostEvent& event : tracker.Repeat(NvrAt(tick))) {
      text += std::to_string(event.code) + "/" + std::to_string(event.record.objectID.bIndex) + " ";
    }
    return text;
  };
  tracker.OnEvent(Hex("1F 01 0500 64000000 00 00"), NvrAt(5000));
  tracker.OnEvent(Hex("11 01 0500 64000000 00 00"), NvrAt(5500));  // Finds the gate closed.
  tracker.OnEvent(Hex("12 01 0500 64000000 00 00"), NvrAt(6500));
  EXPECT_EQ(repeatAt(8000), "104/6 104/6 109/3 109/16 ");

  tracker.OnEvent(Hex("12 00 0500 64000000 00 00"), NvrAt(8100));
  EXPECT_EQ(repeatAt(9500), "104/6 109/16 ");
}

}  // namespace
}  // namespace karu
