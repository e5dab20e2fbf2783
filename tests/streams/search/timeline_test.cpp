#include "streams/search/timeline.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/dates.h"
#include "tests/support/packets.h"

namespace karu::test {
namespace {

/// "channel kind start-end;" for each segment, with channels from 0 and times in seconds.
std::string Describe(const std::optional<Timelines>& timelines) {
  if (!timelines) return "too short";
  std::string text;
  for (size_t channel = 0; channel < timelines->size(); ++channel) {
    for (const Segment& segment : (*timelines)[channel]) {
      text += std::to_string(channel) + (segment.kind == 0x10 ? " normal " : " event ") +
              std::to_string(segment.start) + "-" + std::to_string(segment.end) + ";";
    }
  }
  return text;
}

TEST(Timeline, OnlyAOneMarksADayOfTheCalendar) {
  Bytes reply(40);
  reply[0] = reply[1] = reply[15] = reply[31] = reply[32] = 1;
  reply[2] = 2;
  EXPECT_EQ(ReadDayMask(reply), 0x40004001U);
  EXPECT_EQ(ReadDayMask(Slice(reply, 0, 16)), 0x4001U);
  EXPECT_EQ(ReadDayMask({}), 0U);
}

TEST(Timeline, ADvrsMinutesBecomeSegmentsInTheOrderOfTheirEnds) {
  const struct {
    std::vector<Recording> recordings;
    const char* segments;
    std::optional<int32_t> dstHour;
  } cases[] = {
      {{}, ""},
      {{{15, At(8), At(9, 30)}}, "15 normal 28800-34200;"},
      {{{0, 0, kDay}, {0, At(10), At(10, 10), true}},
       "0 normal 0-36000;0 event 36000-36600;0 normal 36600-86399;"},
      {{{0, At(1), At(2)}, {1, At(2), At(3)}}, "0 normal 3600-7200;1 normal 7200-10800;"},
      {{{2, 0, 60, true}, {2, At(23, 59), kDay, true}}, "2 event 0-60;2 event 86340-86399;"},
      // The hour goes missing from the second minute after the change, but not from the day's end.
      {{{0, At(1), At(2, 1)}, {1, At(1), At(2, 2)}, {2, At(3), kDay}},
       "0 normal 3600-7260;1 normal 3600-3720;2 normal 7200-86399;",
       2},
      {{{0, At(23), At(23, 59)}}, "0 normal 82800-86340;", 24},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(Describe(ReadDvrTimelines(DvrDayData(each.recordings), each.dstHour)), each.segments);
  }
  EXPECT_EQ(Describe(ReadDvrTimelines(Bytes(5759), {})), "too short");
}

TEST(Timeline, ANetworkRecordersSegmentsKeepTheirOrderWithinAChannel) {
  const Bytes reply =
      Hex("0400 FFFF"
          "0800 0000 0500 0900 1E00 0700 01 3F FFFF"
          "0000 0000 0000 0100 0000 0000 01 40 0000"  // No such channel.
          "0100 0200 0300 1800 0000 0000 00 3F 0000"  // Every kind but 1 is an event.
          "0000 0000 0100 0000 0000 0200 07 00 0000"
          "0000 0000 0000 0100 0000 0000 01 01 0000");  // Beyond the count.
  EXPECT_EQ(Describe(ReadNvrTimelines(reply)),
            "0 event 1-2;63 normal 28805-34207;63 event 3723-86400;");
  EXPECT_EQ(Describe(ReadNvrTimelines(Hex("0000 0000"))), "");
  for (const size_t size : {0U, 3U, 67U}) {
    EXPECT_EQ(Describe(ReadNvrTimelines(Slice(reply, 0, size))), "too short");
  }
}

}  // namespace
}  // namespace karu::test
