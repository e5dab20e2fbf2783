#include "streams/search/dayanswer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "tests/support/process.h"

namespace karu::test {
namespace {

constexpr uint32_t kMidnight = 1'000'000'000;

class DayAnswer : public testing::Test {
 protected:
  DayAnswer() {
    m_timelines[1] = {{10, 20, RECORDING_NORMAL}, {20, 30, RECORDING_EVENT}};
    m_timelines[63] = {{40, 90'000, RECORDING_NORMAL}};
  }

  static SearchDateRequest Ask(std::initializer_list<uint8_t> channels, uint32_t kindFlags = 0) {
    SearchDateRequest request{
        .kindFlags = kindFlags, .start = kMidnight, .end = kMidnight + 86'399, .value = 77};
    for (const uint8_t channel : channels)
      request.channels[request.channelCount++].bIndex = channel;
    return request;
  }

  /// "name: start-end/kind/value ...;" for each entry, with times from midnight.
  static std::string Describe(const qavResultDay* day) {
    std::string text;
    for (const DayChannelEntry& entry : std::span(day->entries, day->m_nCount)) {
      text += std::string(entry.name) + ":";
      for (const qav_timeline_tag& record : std::span(entry.records, entry.recordCount)) {
        text += " " + std::to_string(record.start - int32_t{kMidnight}) + "-" +
                std::to_string(record.end - int32_t{kMidnight}) + "/" +
                std::to_string(record.kind) + "/" + std::to_string(record.value);
      }
      text += ";";
    }
    return text;
  }

  CLogCapture m_log;
  Timelines m_timelines;
};

TEST_F(DayAnswer, ADvrListsEveryChannelAndANetworkRecorderOnlyThoseWithRecordings) {
  const char* both = "Cam 02: 10-20/16/77 20-30/2/0;";
  const char* events = "Cam 02: 20-30/2/77;";
  const char* normal = "Cam 02: 10-20/16/77;";
  SearchDateRequest withoutCount = Ask({2});
  withoutCount.channelCount = 0;
  const struct {
    SearchDateRequest request;
    const char* dvr;
    const char* nvr;
  } cases[] = {
      {Ask({2}), both, both},
      {Ask({2}, 0x02), events, events},
      {Ask({2}, 0x04), events, events},
      {Ask({2}, 0x10), normal, normal},
      {Ask({2}, 0x20), normal, normal},
      {Ask({2}, 0x24), both, both},
      {Ask({2}, 0xC9), both, both},
      {Ask({64}, 0x02), "Cam 64:;", "Cam 64:;"},
      {Ask({64, 1, 2}, 0x10), "Cam 64: 40-86399/16/77;Cam 01:;Cam 02: 10-20/16/77;",
       "Cam 64: 40-90000/16/77;Cam 02: 10-20/16/77;"},
      {Ask({0, 65, 255}), "Cam 00:;Cam 65:;Cam 255:;", ""},
      {withoutCount, both, ":;"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(Describe(CDayAnswer(each.request, {}).FromDvr(m_timelines, {})), each.dvr);
    EXPECT_EQ(Describe(CDayAnswer(each.request, {}).FromNvr(m_timelines)), each.nvr);
  }
}

TEST_F(DayAnswer, ACountAboveSixteenReadsNoFurtherThanTheBlock) {
  SearchDateRequest request = Ask({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1});
  request.channelCount = UINT32_MAX;
  EXPECT_EQ(CDayAnswer(request, {}).FromDvr(m_timelines, {})->m_nCount, 16U);
  EXPECT_EQ(CDayAnswer(request, {}).FromNvr(m_timelines)->m_nCount, 15U);
}

TEST_F(DayAnswer, TheLogShowsEachSegmentBeforeAndAfter) {
  const SearchDateRequest request = Ask({1, 2, 3}, 0x02);
  CDayAnswer(request, {}).FromNvr(m_timelines);
  CDayAnswer(request, {}).FromDvr(m_timelines, {.zone = {1, 0}});
  for (const char* line : {
           "[KARU NVR Timeline Checker] CH:1 - No Data (0), qavResultDay.m_nCount:2\r\n",
           "[KARU NVR Timeline Search Base CH:2] 1970/1/1 1:46:40 ~ 1970/1/1 1:46:39\r\n",
           "[KARU NVR Timeline CH:2] 1970/1/1 0:0:20 ~ 1970/1/1 0:0:30 [2]\r\n",
           "[KARU NVR Timeline Checker] CH:3 - No Data (0), qavResultDay.m_nCount:1\r\n",
           "[KARU Timeline Search Base] 1970/1/1 0:46:40 ~ 1970/1/1 0:46:39\r\n",
           "[KARU Timeline] 1970/1/1 0:0:20 ~ 1970/1/1 0:0:30 [2]\r\n",
           "[KARU Timeline Out] 2001/9/9 1:47:0 ~ 2001/9/9 1:47:10 [2]\r\n",
       }) {
    EXPECT_TRUE(Eventually([&] { return m_log.Contains(line); })) << line;
  }
}

}  // namespace
}  // namespace karu::test
