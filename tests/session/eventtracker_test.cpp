// What needs a clock that a test can set. The records themselves are tested through the library.
#include "session/eventtracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/bytes.h"

namespace karu {
namespace {

using test::Hex;

EventContext NvrAt(uint32_t tick) { return {.type = DeviceType{0x8101}, .tick = tick}; }

/// A packet that arrives at `tick`, and whose events the host has heard of by `raised`.
std::vector<HostEvent> Handle(CEventTracker& tracker, const Bytes& packet, uint32_t tick,
                              std::optional<uint32_t> raised = std::nullopt) {
  EventOutcome outcome = tracker.OnEvent(packet, NvrAt(tick));
  tracker.OnRaised(outcome.passed, raised.value_or(tick));
  return outcome.events;
}

/// The repeats of all indexes at `tick`.
std::vector<HostEvent> Repeat(CEventTracker& tracker, uint32_t tick) {
  std::vector<HostEvent> events;
  for (uint32_t index = 0; index < kMaxChannels; ++index) {
    for (HostEvent& event : tracker.Repeat(NvrAt(tick), index)) events.push_back(event);
  }
  return events;
}

TEST(EventTracker, ARepeatIsDueAfterMoreThanTheIntervalAndDropsTheFractionOfASecond) {
  constexpr uint32_t kStart = UINT32_MAX - 9000;
  const Bytes motionAtSecond100 = Hex("20 01 0000 64000000 00 00");
  CEventTracker tracker;
  ASSERT_EQ(Handle(tracker, motionAtSecond100, kStart).size(), 1U);
  EXPECT_TRUE(Handle(tracker, motionAtSecond100, kStart + 1000).empty());

  constexpr uint32_t kNone = 0;
  const std::pair<uint32_t, uint32_t> steps[] = {
      {1000, kNone},  {1001, 101},  {2001, kNone}, {3999, 103},
      {8900, 107},    {9100, 107},  // The tick count has wrapped, which opens the gate.
      {10100, kNone}, {12200, 110},
  };
  for (const auto& [elapsed, time] : steps) {
    const std::vector<HostEvent> repeats = Repeat(tracker, kStart + elapsed);
    EXPECT_EQ(repeats.empty() ? kNone : repeats[0].record.nTime, time) << elapsed;
  }
}

TEST(EventTracker, TheAlarmsOfANetworkRecordersChannelShareAGateAndEndOneByOne) {
  CEventTracker tracker;
  const auto repeatAt = [&](uint32_t tick) {
    std::string text;
    for (const HostEvent& event : Repeat(tracker, tick)) {
      text += std::to_string(event.code) + "/" + std::to_string(event.record.objectID.bIndex) + " ";
    }
    return text;
  };
  Handle(tracker, Hex("1F 01 0500 64000000 00 00"), 5000);
  Handle(tracker, Hex("11 01 0500 64000000 00 00"), 5500);  // Finds the gate closed.
  Handle(tracker, Hex("12 01 0500 64000000 00 00"), 6500);
  EXPECT_EQ(repeatAt(8000), "104/6 104/6 109/3 109/16 ");

  Handle(tracker, Hex("12 00 0500 64000000 00 00"), 8100);
  EXPECT_EQ(repeatAt(9500), "104/6 109/16 ");
}

TEST(EventTracker, TheGateCountsFromWhenTheHostHadHeardOfTheStart) {
  for (const Bytes& start : {Hex("10 01 0000 64000000 00 00"), Hex("20 01 0000 64000000 00 00")}) {
    SCOPED_TRACE(test::ToHex(start));
    CEventTracker tracker;
    // A host that takes 800 ms over the events.
    ASSERT_FALSE(Handle(tracker, start, 10000, 10800).empty());
    EXPECT_TRUE(Handle(tracker, start, 11300).empty());
    EXPECT_TRUE(Repeat(tracker, 11700).empty());
    EXPECT_FALSE(Handle(tracker, start, 11801).empty());
  }
}

}  // namespace
}  // namespace karu
