// Alarms, motion and video loss on their way from a device to the host, and their repeats.
#include <ctime>

#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

// Sends event packets from a simulated device and checks what the host hears: the objects that an
// event is put on for each model, the copies held back by the gate, the time in the record, and
// the repeats while an event lasts. Alarm, Motion and VideoLoss build the packets, Raise sends
// them and collects the events, and Summary puts these into one line. Repeats need a receive and
// an elapsed interval, so the tests that time them silence the heartbeat and bring about the
// receive themselves.
constexpr uint32_t kTime = 1300000000;

Bytes Alarm(uint8_t number, uint8_t state, uint16_t channel = 0) {
  return EventPacket({DeviceEvent::kAlarm, number, state, channel, kTime});
}

Bytes Motion(uint16_t channel, uint8_t state) {
  return EventPacket({DeviceEvent::kMotion, 0, state, channel, kTime});
}

Bytes VideoLoss(uint16_t channel, uint8_t state) {
  return EventPacket({DeviceEvent::kVideoLoss, 0, state, channel, kTime});
}

/// "channel 4: Alarm 4" for event 104 and "input 4" for event 109, with "; " between events.
std::string Summary(std::span<const Record> events) {
  std::string text;
  for (const Record& event : events) {
    const auto data = event.As<qavDeviceEvent>();
    // An object of any other type makes at() throw, which fails the test.
    const std::map<int, std::string> names = {{4, "channel "}, {5, "input "}, {6, "stream "}};
    if (!text.empty()) text += "; ";
    text += names.at(data.objectID.bType) + std::to_string(data.objectID.bIndex);
    if (event.code == QAV_EVT_DEVICE_EVENT) text += std::string(": ") + data.szText;
  }
  return text;
}

/// One line for each of the indexes from `first` to `last`.
std::string Each(const std::string& object, int first, int last, const std::string& text = "") {
  std::string lines;
  for (int index = first; index <= last; ++index) {
    if (index > first) lines += "; ";
    lines += object + " " + std::to_string(index) + (text.empty() ? "" : ": " + text);
  }
  return lines;
}

class Events : public PluginTest {
 protected:
  CConnection& Line() { return m_simulated.front().WaitForControl(Role::kEvents); }

  /// The events that the packets raise. They go in one piece, so no repeat can come between them.
  std::vector<Record> Raise(const Bytes& packets) {
    m_host.Clear();
    Line().Send(packets);
    // The list's answer comes behind the packets on the same connection, so once Run returns their
    // events are all in the history.
    EXPECT_EQ(m_device.Run(QAV_CMD_OBJECT_LIST).status, 0U);
    return m_host.History(IsEvent());
  }

  /// Repeats are due after a receive, so give the library one.
  void Nudge() { Line().Send(HeaderOnlyPacket(0x7E)); }

  int SetInterval(uint32_t kind, int32_t seconds) {
    EventIntervalBlock block{kind, seconds};
    return m_library.kr_execute(0, QAV_CMD_EVENT_INTERVAL, &block);
  }
};

TEST_F(Events, FillEveryByteOfTheirRecords) {
  const auto record = [](uint32_t kind, const char* id, const char* source, const char* text) {
    Bytes bytes(88);
    // Bytes not set here are expected to be zero.
    Put32(bytes, 0, kind);
    Put(bytes, 8, Hex(id));
    Put(bytes, 18, TextBytes(source));
    Put(bytes, 59, TextBytes(text));
    Put32(bytes, 84, kTime);
    return ToHex(bytes);
  };
  const std::pair<const char*, std::string> expected[] = {
      {"68000000", record(2, "04 021122334455 01 04 00", "HJL-801", "Alarm 4")},
      {"6D000000", record(0, "05 021122334455 01 04 00", "", "")},
      {"68000000", record(0, "04 021122334455 01 02 00", "HJL-801", "Motion Detection")},
      {"68000000", record(1, "04 021122334455 01 03 00", "HJL-801", "Video Loss")},
      {"68000000", record(5, "04 021122334455 01 03 00", "HJL-801", "Video In")},
  };
  Connect(kDvr);
  // Six packets make five events: the alarm gives a channel event and an input event, the ends of
  // alarm and motion give none, and the video loss with state 2 becomes "Video In". Numbers and
  // channels count from 0 in the packet and from 1 in the record.
  const std::vector<Record> events = Raise(
      Join(Alarm(3, 1), Alarm(3, 0), Motion(1, 1), Motion(1, 0), VideoLoss(2, 1), VideoLoss(2, 2)));
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(Slice(events[i].raw, 0, 12), Join(Hex(expected[i].first), Hex("07000000 00000000")));
    EXPECT_EQ(ToHex(events[i].data), expected[i].second) << "event " << i;
  }
}

TEST_F(Events, GoToTheObjectsOfTheModelAndOnlyCameraCopiesPassAClosedGate) {
  // The second start meets a closed gate, so whatever it raises shows which copies get past. The
  // end at the close keeps repeats out of the next check. Alarm number and channel differ to tell
  // them apart: number 2 on channel 5 is put on channel 3 of a kDvr but on channel 6 of a kNvr.
  const Bytes alarmTwice = Join(Alarm(2, 1, 5), Alarm(2, 1, 5), Alarm(2, 0, 5));
  const Bytes motionTwice = Join(Motion(0, 1), Motion(0, 1), Motion(0, 0));
  const std::string motion = "Motion Detection";
  struct Case {
    uint16_t model;
    std::string alarm;
    std::string motion;
  };
  const Case cases[] = {
      {kDvr, "channel 3: Alarm 3; input 3", "channel 1: " + motion},
      {kVideoServer, "channel 3: Alarm 3; input 3", "channel 1: " + motion},
      {kNvr, "channel 6: Alarm 3; input 3", "channel 1: " + motion},
      {0x4005, "stream 1: Alarm 3; input 3", "stream 1: " + motion},
      {0x4014, "stream 1: Alarm 3; stream 2: Alarm 3; input 3; input 2; input 2",
       Each("stream", 1, 2, motion) + "; stream 2: " + motion},
      {0x4015,
       Each("stream", 1, 6, "Alarm 3") + "; input 3; " + Each("input", 2, 6) + "; " +
           Each("input", 2, 6),
       Each("stream", 1, 6, motion) + "; " + Each("stream", 2, 6, motion)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << each.model);
    StartOver();
    Connect(each.model);
    EXPECT_EQ(Summary(Raise(alarmTwice)), each.alarm);
    EXPECT_EQ(Summary(Raise(motionTwice)), each.motion);
  }
}

TEST_F(Events, ThatMeanNothingAreIgnored) {
  Connect(kNvr);
  // One byte shorter than the packet of the unknown type below.
  const Bytes nineBytes = ControlPacket(0x7F, Hex("40 01 0000 00000000 00"));
  const Bytes unknownType = ControlPacket(0x7F, Hex("35 07 0201 00000000 00 00"));
  // Channels run from 0 to 63 here, so 64 is dropped and 63, sent last, becomes channel 64. Its
  // event also shows that the packets before it did not end the connection.
  EXPECT_EQ(Summary(Raise(Join(Motion(64, 1), VideoLoss(64, 1), Alarm(0, 1, 64), Motion(0xFFFF, 0),
                               VideoLoss(0, 3), EventPacket({.type = DeviceEvent::kDisk}),
                               unknownType, nineBytes, HeaderOnlyPacket(0x7F), VideoLoss(63, 1)))),
            "channel 64: Video Loss");
  EXPECT_TRUE(m_log.Contains(
      "[KARU Evt] Unknown Event! nEventType = 3 | bType:0x35 bCmd::0x07 wChan:258\r\n"));
}

TEST_F(Events, HaveTheDevicesTimeWhichModel8011MovesToItsZoneAndDaylightTime) {
  constexpr uint32_t kJanuary = 1295049600;  // 2011-01-15
  constexpr uint32_t kJuly = 1310688000;     // 2011-07-15
  constexpr uint32_t kDecember = 1323907200;
  constexpr uint32_t kSpring = 1301187600;  // 2011-03-27 01:00 UTC: Europe's daylight time starts.
  struct Case {
    uint16_t model;
    DeviceZone listed;
    int8_t hours;
    uint8_t minutesCode;
    uint32_t time;
    int shift;
  };
  // With daylight time in July, one hour becomes 3600 + 3600 = 7200. The step is checked to the
  // second: at kSpring - 3600 the shift is still 3600, one second later 7200. Australia's daylight
  // time spans the new year, so both January and December get 39600. The minutes code counts
  // hundredths of an hour and follows the sign of the hours: 0x32 is 50, so 9.5 h or 34200 s, and
  // 0x4B is 75, so -3.75 h or -13500 s.
  const Case cases[] = {
      {kDvr8011, kCentralEurope, 1, 0, kJuly, 7200},
      {kDvr8011, kCentralEurope, 1, 0, kJanuary, 3600},
      {kDvr8011, kCentralEurope, 1, 0, kSpring - 3600, 3600},
      {kDvr8011, kCentralEurope, 1, 0, kSpring - 3599, 7200},
      {kDvr8011, kEasternAustralia, 10, 0, kJanuary, 39600},
      {kDvr8011, kEasternAustralia, 10, 0, kJuly, 36000},
      {kDvr8011, kEasternAustralia, 10, 0, kDecember, 39600},
      {kDvr8011, {}, 9, 0x32, kJuly, 34200},
      {kDvr8011, {}, -3, 0x4B, kJuly, -13500},
      {kDvr, kCentralEurope, 1, 0, kJuly, 0},
  };
  const auto timeOf = [&](const Case& each) {
    const DeviceEvent loss{DeviceEvent::kVideoLoss, 0, 1, 0, each.time, each.hours,
                           each.minutesCode};
    return Raise(EventPacket(loss)).at(0).As<qavDeviceEvent>().nTime;
  };
  // The host has given no zone: the rule is that of the last object list, from the first one on.
  CSimulatedDevice& device = Connect({.objects = {.model = kDvr8011, .zone = kCentralEurope}});
  EXPECT_EQ(timeOf(cases[0]), kJuly + 7200);
  for (const Case& each : cases) {
    device.Change(
        [&](DeviceSettings& s) { s.objects = {.model = each.model, .zone = each.listed}; });
    m_device.Run(QAV_CMD_OBJECT_LIST);
    // The difference is taken in 64 bits because an unsigned one could not be negative.
    EXPECT_EQ(int64_t{timeOf(each)} - each.time, each.shift) << "case " << &each - cases;
  }

  // An event with time 0 gets the present time, give or take a second.
  const time_t before = std::time(nullptr);
  const uint32_t missing = timeOf({.hours = 9, .time = 0});
  EXPECT_GE(missing, before - 1);
  EXPECT_LE(missing, std::time(nullptr) + 1);
}

TEST_F(Events, PassTheGateAnIntervalAfterTheHostHasHeardOfTheLast) {
  Connect(kDvr);
  // A heartbeat's answer would be a receive, and so bring a repeat that moves the gate on.
  m_simulated.front().Ignore(0x7D);
  ASSERT_EQ(SetInterval(INTERVAL_BOTH, 3), 0);
  for (const auto& [start, end] :
       {std::pair{Alarm(0, 1), Alarm(0, 0)}, {Motion(1, 1), Motion(1, 0)}}) {
    SCOPED_TRACE(ToHex(start));
    std::vector<Record> first;
    {
      // A host that takes two of the gate's three seconds over the first event.
      const auto hook = m_host.InsideFirst(IsEvent(QAV_EVT_DEVICE_EVENT), [](const Record&) {
        std::this_thread::sleep_for(2000ms);
      });
      first = Raise(start);
    }
    // front() on an empty vector would be undefined, so stop here if nothing came.
    ASSERT_FALSE(first.empty());
    // The gate counts from the moment the handler returns. It took 2 s, so at 3.5 s just 1.5 s of
    // the three have passed and the start is held back. Counted from the start of the event, the
    // gate would already be open.
    std::this_thread::sleep_until(first.front().time + 3500ms);
    EXPECT_EQ(Summary(Raise(start)), "");
    Raise(end);
  }
}

TEST_F(Events, AreRepeatedWhileTheyLastWithTheTimeMovingOn) {
  const std::string motion = "Motion Detection";
  struct Case {
    uint16_t model;
    Bytes start;
    Bytes end;
    size_t events;  // In the first round, and as many in each repeat.
    std::string repeat;
  };
  // The first round has two events for each alarm and one for the motion, thus 2 + 1 + 2 = 5.
  // Repeats come in the order of the index, alarms before motion, whatever the order of the
  // packets was.
  const Case cases[] = {
      {kDvr, Join(Alarm(3, 1), Motion(3, 1), Alarm(0, 1)),
       Join(Alarm(3, 0), Motion(3, 0), Alarm(0, 2)), 5,
       "channel 1: Alarm 1; input 1; channel 4: Alarm 4; input 4; channel 4: " + motion},
      // On a network recorder, a video loss ends the channel's motion.
      {kNvr, Join(Alarm(2, 1, 5), Motion(63, 1)), Join(Alarm(2, 0, 5), VideoLoss(63, 1)), 3,
       "channel 6: Alarm 3; input 3; channel 64: " + motion},
      {kSixStreamCamera, Join(Alarm(0, 1), Motion(0, 1)), Join(Alarm(0, 0), Motion(0, 0)), 18,
       Each("stream", 1, 6, "Alarm 1") + "; " + Each("input", 1, 6) + "; " +
           Each("stream", 1, 6, motion)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << each.model);
    StartOver();
    Connect(each.model);
    // A heartbeat's answer between the two would be a receive of its own.
    m_simulated.front().Ignore(0x7D);
    m_device.Run(QAV_CMD_OBJECT_LIST);
    const Clock::time_point start = Clock::now();
    Line().Send(each.start);
    m_host.WaitFor(IsEvent(), each.events - 1);
    std::this_thread::sleep_for(2100ms);
    Nudge();

    const std::vector<Record> events = m_host.WaitForAll(IsEvent(), 2 * each.events);
    const auto repeat = std::span(events).subspan(each.events, each.events);
    EXPECT_EQ(Summary(repeat), each.repeat);
    for (const Record& event : repeat) {
      EXPECT_GE(event.As<qavDeviceEvent>().nTime, kTime + 1);
      // A repeat carries the device's time plus the whole seconds since. If 2150 ms have passed,
      // (2150 + 100) / 1000 allows 2 s.
      EXPECT_LE(event.As<qavDeviceEvent>().nTime, kTime + (MsBetween(start) + 100) / 1000);
    }

    Raise(each.end);
    std::this_thread::sleep_for(1100ms);
    Raise(HeaderOnlyPacket(0x7E));
    // Raise cleared the history and left its own list's result at position 0. Position 1 for this
    // result means that no event came between.
    EXPECT_EQ(m_device.Run(QAV_CMD_OBJECT_LIST).position, 1U) << "a repeat after the end";
  }
}

TEST_F(Events, AreRepeatedIndexByIndexEachAtTheTimeThatItsTurnComes) {
  Connect(kDvr);
  m_simulated.front().Ignore(0x7D);
  ASSERT_EQ(SetInterval(INTERVAL_ALARM, 3), 0);
  const std::vector<Record> started = Raise(Join(Alarm(0, 1), Alarm(1, 1)));
  ASSERT_EQ(started.size(), 4U);
  m_host.Clear();
  {
    // A host that takes long over the first repeat.
    const auto hook = m_host.InsideFirst(
        IsEvent(QAV_EVT_DEVICE_EVENT), [](const Record&) { std::this_thread::sleep_for(2500ms); });
    std::this_thread::sleep_until(started.front().time + 3300ms);
    Nudge();
    m_host.WaitFor(IsEvent(), 3);
  }
  const std::vector<Record> repeats = m_host.History(IsEvent());
  ASSERT_EQ(Summary(repeats), "channel 1: Alarm 1; input 1; channel 2: Alarm 2; input 2");
  const uint32_t first = repeats[0].As<qavDeviceEvent>().nTime;
  // The handler holds the first repeat for 2.5 s. Had both times been taken at the start of the
  // round, they would be equal; two whole seconds are sure to show.
  EXPECT_GE(repeats[2].As<qavDeviceEvent>().nTime, first + 2);
}

TEST_F(Events, AreRepeatedByTheReceiveTimeOutWhenTheDeviceIsSilentAndAfterAReconnect) {
  CSimulatedDevice& device = Simulate(kDvr);
  device.Ignore(0x7D);
  m_device.Connect(device.Info());
  Line().Send(Motion(0, 1));
  const std::vector<Record> events = m_host.WaitForAll(IsEvent(), 2);
  // No packet comes in between, so it takes the time-out of the receive to bring the repeat.
  EXPECT_GE(MsBetween(events[0].time, events[1].time), 4500);

  m_device.Disconnect();
  m_host.Clear();
  m_device.Connect(device.Info());
  // The motion was not ended, so it is still repeated on the new connection although the device
  // has not sent it again.
  EXPECT_EQ(Summary(std::vector{m_host.WaitFor(IsEvent())}), "channel 1: Motion Detection");
}

TEST_F(Events, HaveOneIntervalForAlarmsAndOneForMotion) {
  Connect(kDvr);
  Line().Send(Join(Alarm(0, 1), Motion(1, 1)));
  m_host.WaitFor(IsEvent(), 2);

  // 4294968 s would wrap to 704 ms.
  constexpr int32_t kAges = 4294968;
  const std::string alarm = "channel 1: Alarm 1; input 1";
  const std::string motion = "channel 2: Motion Detection";
  // Each step builds on the one before. Kind 9 sets both intervals, here to a very long time, and
  // INTERVAL_NEITHER changes none, so both stay silent. A negative or zero interval counts as the
  // shortest, and the other kind keeps its long one, so one of the two is repeated alone.
  const std::pair<EventIntervalBlock, std::string> steps[] = {
      {{9, kAges}, ""},
      {{INTERVAL_NEITHER, 1}, ""},
      {{INTERVAL_MOTION, -4}, motion},
      {{INTERVAL_BOTH, 3600}, ""},
      {{INTERVAL_ALARM, 0}, alarm},
  };
  for (const auto& [block, repeated] : steps) {
    SCOPED_TRACE(block.nKind);
    ASSERT_EQ(SetInterval(block.nKind, block.nSeconds), 0);
    // Its answer may bring a repeat that is already due under the new interval; the next Raise
    // clears that away, so a single round is left to compare.
    Raise({});
    // Well over a second, the shortest interval, after any repeat that came with that answer.
    std::this_thread::sleep_for(1500ms);
    Raise({});
    // The repeats follow the packet that they came with, so only the next answer is behind them.
    m_device.Run(QAV_CMD_OBJECT_LIST);
    EXPECT_EQ(Summary(m_host.History(IsEvent())), repeated);
  }
}

}  // namespace
}  // namespace karu::test
