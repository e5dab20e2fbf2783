// The search authority, the calendar and the day timeline.
#include "tests/plugin/recorderfixture.h"

namespace karu::test {
namespace {

// Checks how the search authority is taken and released, and how calendar and day searches are
// sent, shared, refused, dropped and answered. Most tests run on a DVR and on a network recorder
// through OnBothKinds, as the two differ in their sessions and packets. A test starts commands on
// m_device, lets the simulated device answer or takes over a reply with Ignore, On or Reply, and
// then compares the packets and the host's results. A search needs the authority first, so
// GetAuthority comes before it. In the described results 34 is the authority, 17 the calendar and
// 18 the day.
constexpr uint32_t kMarch = Date(2011, 3, 10);
constexpr uint32_t kApril = Date(2011, 4, 10);

SearchDateRequest Ask(uint32_t start, std::initializer_list<int> channels = {1}) {
  // The end is the last second of the day, not the next midnight. The value is there to be found
  // again in the records of a day. The caller must not name more channels than the block has room
  // for.
  SearchDateRequest request{.start = start, .end = start + kDay - 1, .value = 0xABCD};
  for (const int channel : channels) request.channels[request.channelCount++] = ChannelID(channel);
  return request;
}

using Authority = RecorderTest;

TEST_F(Authority, IsTakenOnceAndReleasedWithItsMediaConnections) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    // It is the first 0 that is refused; the second is the operation of a get.
    const Command unsupported = m_device.Start(QAV_CMD_AUTHORITY, AuthorityBlock{0, 0});
    EXPECT_EQ(unsupported.status, 52U);
    EXPECT_EQ(m_device.Await(unsupported).pData, nullptr);

    GetAuthority(device);
    const Command again = m_device.Start(QAV_CMD_AUTHORITY, kGet);
    EXPECT_EQ(again.status, 0U);
    // Start accepts the second get. Only its answer, which echoes the block, brings the 789 that
    // the list below expects.
    EXPECT_EQ(m_device.Await(again).data, Hex("01 00"));

    // Any other operation than 0 releases.
    EXPECT_EQ(m_device.Run(QAV_CMD_AUTHORITY, AuthorityBlock{3, 9}).data, Hex("03 09"));
    ASSERT_TRUE(HangsUp(device));
    const auto sessions = device.Connections(Port::kControl, Role::kSearch);
    EXPECT_EQ(sessions.size(), isNvr ? 2U : 1U);
    for (const CConnection* control : sessions) {
      // A DVR is sent 0x95 after the login of its one session; a network recorder has two sessions
      // and gets none.
      EXPECT_EQ(control->Codes(), Hex(isNvr ? "71" : "71 95"));
      ExpectRequest(control->Partner()->WaitForPacket(0x27), "18 27");
    }
    if (!isNvr) ExpectRequest(device.WaitForPacket(0x95), "18 95");

    GetAuthority(device);
    EXPECT_EQ(m_host.Describe(), (Lines{"result 34: 52", "result 34: 0", "result 34: 789",
                                        "result 34: 0", "result 34: 0"}));
  });
}

TEST_F(Authority, ARefusalLeavesNothingOpenAndMayBeTriedAgain) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    for (const uint8_t answer : Hex("01 02 04 08 09")) {
      // A network recorder grants one half.
      device.On(
          0x71, [&device, answer, grants = std::make_shared<bool>(isNvr)](const Packet& login) {
            // The exchange hands out the flag once: a network recorder's first login is granted
            // and its second refused, while a DVR's is refused at once. The flag is behind a
            // shared_ptr so that it can change inside a const call and copies of the handler agree
            // on it.
            std::exchange(*grants, false) ? device.Answer(login)
                                          : void(login.from->Reply(0x72, Bytes{answer, 0, 0}));
          });
      EXPECT_EQ(m_device.Run(QAV_CMD_AUTHORITY, kGet).status, 4104U);
      ASSERT_TRUE(HangsUp(device));
    }
    device.Restore(0x71);
    GetAuthority(device);
    EXPECT_EQ(m_host.Count(), 6U);
  });
}

TEST_F(Authority, AReleaseBeforeTheLoginMakesRoomForTheNextGet) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    device.Ignore(0x71);
    const Command first = m_device.Start(QAV_CMD_AUTHORITY, kGet);
    // Index 1 is the second of a network recorder's two connections, so the release finds both of
    // them waiting for their login.
    device.WaitForControl(Role::kSearch, isNvr ? 1 : 0);
    EXPECT_EQ(m_device.Run(QAV_CMD_AUTHORITY, kGet).status, 789U);
    // Start, not Run, as this release never gets an answer: the last count of the test is 0.
    const Command release = m_device.Start(QAV_CMD_AUTHORITY, kRelease);
    ASSERT_TRUE(HangsUp(device));
    if (isNvr) {
      EXPECT_EQ(m_device.Await(first).status, 4104U);
    }

    // Neither of the two that are left over takes an answer from these.
    device.Restore(0x71);
    EXPECT_EQ(m_device.Run(QAV_CMD_AUTHORITY, kGet).status, 0U);
    EXPECT_EQ(m_device.Run(QAV_CMD_AUTHORITY, kRelease).status, 0U);
    EXPECT_EQ(m_host.Count(IsAnswerTo(first.reqID)), isNvr ? 1U : 0U);
    EXPECT_EQ(m_host.Count(IsAnswerTo(release.reqID)), 0U);
  });
}

TEST_F(Authority, MayBeReleasedAndTakenFromInsideItsOwnAnswers) {
  constexpr size_t kAnswers = 9;
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    const auto hook = m_host.Inside(IsResult(QAV_CMD_AUTHORITY), [&](const Record& result) {
      const bool wasGet = result.As<AuthorityBlock>().bOperation == AUTHORITY_GET;
      // The answers alternate from a get at 0 to a get at 8, so the odd number leaves the
      // authority taken for the checks after the loop. The answers to those have positions from 9
      // on and start nothing more.
      if (result.position + 1 < kAnswers)
        m_device.Start(QAV_CMD_AUTHORITY, wasGet ? kRelease : kGet);
    });
    const Command first = m_device.Start(QAV_CMD_AUTHORITY, kGet);
    for (const Record& result : m_host.WaitForAll({}, kAnswers)) {
      EXPECT_EQ(result.status, 0U);
      EXPECT_EQ(result.reqID, first.reqID + result.position);
    }
    // The end of an earlier session has not undone the last get.
    EXPECT_EQ(m_device.Run(QAV_CMD_SEARCH_CALENDAR, Ask(kMarch)).status, 0U);
    EXPECT_EQ(m_device.Run(QAV_CMD_AUTHORITY, kGet).status, 789U);
    EXPECT_EQ(m_device.Run(QAV_CMD_AUTHORITY, kRelease).status, 0U);
    EXPECT_TRUE(HangsUp(device));
  });
}

TEST_F(Authority, MayBeAskedForAgainFromInsideARefusal) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    device.Change([](DeviceSettings& settings) { settings.loginAnswers[Role::kSearch] = 8; });
    const auto hook = m_host.InsideFirst(IsResult(), [&](const Record&) {
      device.Change([](DeviceSettings& settings) { settings.loginAnswers.clear(); });
      m_device.Start(QAV_CMD_AUTHORITY, kGet);
    });
    m_device.Start(QAV_CMD_AUTHORITY, kGet);
    m_host.WaitFor({}, 1);
    m_device.Run(QAV_CMD_AUTHORITY, kGet);
    EXPECT_EQ(m_host.Describe(), (Lines{"result 34: 4104", "result 34: 0", "result 34: 789"}));
  });
}

using Search = RecorderTest;

TEST_F(Search, OneReplyAnswersAllThatAskForTheMonthAndTheNextMonthFollows) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    GetAuthority(device);
    m_host.Clear();
    device.Ignore(0x89);
    std::vector<SearchDateRequest> asked = {Ask(kMarch, {3, 9}), Ask(kMarch, {40}), Ask(kMarch),
                                            Ask(kApril, {2})};
    std::vector<Command> commands;
    for (const SearchDateRequest& block : asked) {
      commands.push_back(m_device.Start(QAV_CMD_SEARCH_CALENDAR, block));
    }

    const Packet march = device.WaitForPacket(0x89);
    // The payload begins with its own length, 8, followed by the year less 2000, the month and the
    // day, each in two bytes with the low one first. The day is 0 when a whole month is asked for.
    ExpectRequest(march, "19 89", "0800 0B00 0300 0000");
    march.from->Reply(0x8A, CalendarData({1, 15, 31}));
    const Packet april = device.WaitForPacket(0x89, 1);
    ExpectRequest(april, "19 89", "0800 0B00 0400 0000");
    // Three bytes are enough: the one at offset 2 marks day 2, and the days that the reply does
    // not reach count as empty.
    april.from->Reply(0x8A, Hex("00 00 01"));

    for (const Record& result : m_host.WaitForAll({}, 4)) {
      const size_t n = result.position;
      // Day n is bit n - 1: days 1, 15 and 31 give 0x1 + 0x4000 + 0x40000000 = 0x40004001, and day
      // 2 gives 0x2. The position serves as an index only because the host was cleared after
      // GetAuthority.
      asked.at(n).dayMask = n < 3 ? 0x40004001 : 0x2;
      EXPECT_EQ(result.Describe(), "result 17: 0");
      EXPECT_EQ(result.reqID, commands[n].reqID);
      EXPECT_EQ(result.data, BytesOf(asked[n]));
    }
    EXPECT_EQ(march.from->Codes(), Hex("71 87 89 87 89"));
    if (isNvr) {
      ExpectRequest(device.WaitForPacket(0x87, 1), "19 87",
                    "1200 02000000 00000000 00000000 00000000");
    } else {
      ExpectRequest(device.WaitForPacket(0x87), "18 87");
    }
  });
}

TEST_F(Search, ANetworkRecorderIsToldTheChannelsOfAWholeBurstHalfASecondAfterItBegan) {
  CSimulatedDevice& device = Connect(kNvr);
  GetAuthority(device);
  const Clock::time_point start = Clock::now();
  for (const int channel : {3, 40, 1})
    m_device.Start(QAV_CMD_SEARCH_DAY, Ask(kMarch, {channel, 9}));
  m_host.WaitForAll(IsResult(QAV_CMD_SEARCH_DAY), 3);

  const Packet channels = device.WaitForPacket(0x87);
  // The first channel of each search makes the list, in the order of asking: 3, then 40 as 0x28,
  // then 1. The 9 that each names second does not get in.
  ExpectRequest(channels, "19 87", "1200 03280100 00000000 00000000 00000000");
  EXPECT_GE(MsBetween(start, channels.time), 480);
  EXPECT_EQ(channels.from->Codes(), Hex("71 87 8B"));
  m_log.WaitFor("[KARU] Day Ch: 3, 40, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n");
}

TEST_F(Search, TheSeventeenthEqualSearchWithinHalfASecondIsRefused) {
  Connect();
  uint32_t key = kMarch;
  for (const uint32_t cmd : {QAV_CMD_SEARCH_CALENDAR, QAV_CMD_SEARCH_DAY}) {
    std::vector<Command> burst;
    // A slow machine may need several tries to be quick enough.
    ASSERT_TRUE(Eventually([&] {
      const Clock::time_point start = Clock::now();
      // Each try has a new key, since the searches of a try that was too slow could count against
      // equal ones.
      burst = {m_device.Start(cmd, Ask(++key))};
      std::this_thread::sleep_for(30ms);  // Within the very first tick there is no limit.
      while (burst.size() < 17) burst.push_back(m_device.Start(cmd, Ask(key)));
      return MsBetween(start) < 450;
    }));
    EXPECT_EQ(burst[15].status, 0U);
    EXPECT_EQ(burst[16].status, 57U);
    const Record refusal = m_device.Await(burst[16]);
    EXPECT_EQ(refusal.status, 57U);
    EXPECT_EQ(refusal.pData, nullptr);

    // Two ways past the limit: the day search waits until the half second is over, while the
    // calendar search moves its start by one second and so no longer equals the others.
    if (cmd == QAV_CMD_SEARCH_DAY) {
      std::this_thread::sleep_for(550ms);
    } else {
      ++key;
    }
    EXPECT_EQ(m_device.Start(cmd, Ask(key)).status, 0U);
  }
}

TEST_F(Search, ADayComesAsRecordsForEachChannel) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    device.Change([](DeviceSettings& settings) {
      settings.recordings = {{1, At(8), At(9, 30)}, {1, At(10), At(10, 10), true}, {3, 0, 60}};
    });
    GetAuthority(device);
    const Record result = m_device.Run(QAV_CMD_SEARCH_DAY, Ask(kMarch, {1, 2}));
    ExpectRequest(device.WaitForPacket(0x8B), "19 8B", "0800 0B00 0300 0A00");
    EXPECT_EQ(device.Packets(0x87).size(), isNvr ? 1U : 0U);

    // A DVR's result has two entries, a network recorder's just one. Channel 2 is the last in
    // both; the recordings above count channels from 0, so there it is number 1.
    ASSERT_EQ(result.day.size(), isNvr ? 1U : 2U);
    const auto& [entry, records] = result.day.back();
    EXPECT_EQ(Slice(BytesOf(entry), 0, 44), Join(RecorderID(), BytesOf(ChannelID(2)),
                                                 Hex("'Cam 02'"), Bytes(14), Hex("02000000")));
    ASSERT_EQ(records.size(), 2U);
    // The value from Ask, 0xABCD, comes back as CDAB0000 in the first record only. In the second
    // the same place is zero, which is why its zeros are 21 + 8 = 29 bytes.
    EXPECT_EQ(BytesOf(records[0]),
              Join(BytesOf(kMarch + At(8)), BytesOf(kMarch + At(9, 30)), Hex("10000000 'DVR'"),
                   Bytes(21), Hex("CDAB0000 00000000")));
    EXPECT_EQ(BytesOf(records[1]), Join(BytesOf(kMarch + At(10)), BytesOf(kMarch + At(10, 10)),
                                        Hex("02000000 'DVR'"), Bytes(29)));
  });
}

TEST_F(Search, TheDayIsTheDevicesOwnAndADvrLeavesOutTheHourThatIsSkipped) {
  // Each recording runs from 1:00 to 12:00 on the device's own clock. In the first case 23:00 UTC
  // is midnight in Central Europe, and the clock then jumps from 2:00 to 3:00, so noon is only 11
  // hours away. kDvr gives that 11, but kDvr8011 gives 12 for the very same day, and so does kNvr
  // on the Australian day where kDvr gives 11.
  const struct {
    uint16_t model;
    DeviceZone zone;
    uint32_t midnight;
    const char* date;
    uint32_t noon;  ///< In hours after that midnight.
  } cases[] = {
      {kDvr, kCentralEurope, Date(2011, 3, 26, At(23)), "0B00 0300 1B00", 11},
      {kDvr, kCentralEurope, Date(2011, 6, 30, At(22)), "0B00 0700 0100", 12},
      {kDvr, kEasternAmerica, Date(2011, 3, 13, At(5)), "0B00 0300 0D00", 11},
      {kDvr, kEasternAustralia, Date(2011, 9, 30, At(14)), "0B00 0A00 0100", 12},
      {kDvr, kEasternAustralia, Date(2011, 10, 1, At(14)), "0B00 0A00 0200", 11},
      {kDvr8011, kCentralEurope, Date(2011, 3, 26, At(23)), "0B00 0300 1B00", 12},
      {kNvr, kEasternAustralia, Date(2011, 10, 1, At(14)), "0B00 0A00 0200", 12},
      {kNvr, kEasternAustralia, Date(2011, 12, 31, At(13)), "0C00 0100 0100", 12},
      {kNvr, {.hours = -3, .minutesCode = 50}, Date(2012, 2, 29, At(3, 30)), "0C00 0200 1D00", 12},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::to_string(each.model) + " at " + std::to_string(each.midnight));
    CSimulatedDevice& device = Connect(
        {.objects = {.model = each.model, .zone = each.zone}, .recordings = {{0, At(1), At(12)}}});
    GetAuthority(device);
    const Record result = m_device.Run(QAV_CMD_SEARCH_DAY, Ask(each.midnight));
    EXPECT_EQ(device.WaitForPacket(0x8B).Data(), Hex(each.date));
    const qav_timeline_tag& record = result.day.at(0).records.at(0);
    // 1:00 lies before the hour that is skipped, so the start is the same for all models.
    EXPECT_EQ(static_cast<uint32_t>(record.start), each.midnight + At(1));
    EXPECT_EQ(static_cast<uint32_t>(record.end), each.midnight + At(each.noon));
    StartOver();
  }
}

TEST_F(Search, AShortDayReplyFailsThoseWhoAskedForThatDayOnly) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    GetAuthority(device);
    m_host.Clear();
    device.Ignore(0x8B);
    SearchDateRequest otherEnd = Ask(kMarch);
    // An end one second earlier makes this another search with a packet of its own. The first two
    // differ only in their channels and share one reply.
    --otherEnd.end;
    for (const SearchDateRequest& block : {Ask(kMarch), Ask(kMarch, {2}), otherEnd}) {
      m_device.Start(QAV_CMD_SEARCH_DAY, block);
    }
    CConnection& control = *device.WaitForPacket(0x8B).from;
    // Restored before the bad reply goes out, so that the device itself answers the third search,
    // which is sent after it.
    device.Restore(0x8B);
    Bytes reply = (isNvr ? NvrDayData : DvrDayData)({{0, At(1), At(2)}});
    reply.pop_back();
    control.Reply(0x8C, reply);

    EXPECT_EQ(m_host.WaitForAll({}, 3).front().pData, nullptr);
    EXPECT_EQ(m_host.Describe(), (Lines{"result 18: 1", "result 18: 1", "result 18: 0"}));
  });
}

TEST_F(Search, OneThatCannotBeSentDoesNotHoldUpTheNext) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    m_device.Start(QAV_CMD_SEARCH_CALENDAR, Ask(kMarch));
    m_device.Start(QAV_CMD_SEARCH_DAY, Ask(kMarch));
    // Nobody has the authority yet, so neither search can go out. The calendar was started first,
    // so the log line shows that it has not blocked the day search behind it.
    ASSERT_TRUE(Eventually([&] { return m_log.Contains("[KARU Send] Search Day"); }));

    GetAuthority(device);
    m_device.Run(QAV_CMD_SEARCH_CALENDAR, Ask(kMarch));
    m_device.Run(QAV_CMD_SEARCH_DAY, Ask(kMarch));
    EXPECT_EQ(m_host.Describe(), (Lines{"result 34: 0", "result 17: 0", "result 18: 0"}));
  });
}

TEST_F(Search, OneThatIsDroppedWithAConnectionDoesNotHoldUpTheNext) {
  CSimulatedDevice& device = Connect();
  GetAuthority(device);
  m_host.Clear();
  // Starts a day search that stays unanswered and returns the connection it came on. The number is
  // the index of its 0x8B packet: 0 at first, then 2, because the April search in between has sent
  // packet 1.
  const auto leaveOneOut = [&](size_t number) -> CConnection& {
    device.Ignore(0x8B);
    m_device.Start(QAV_CMD_SEARCH_DAY, Ask(kMarch));
    CConnection& control = *device.WaitForPacket(0x8B, number).from;
    device.Restore(0x8B);
    return control;
  };

  leaveOneOut(0).Close();
  // While the old session still counts as up, a get is refused with 789, so it is repeated until
  // the loss has been noticed.
  ASSERT_TRUE(Eventually([&] { return m_device.Run(QAV_CMD_AUTHORITY, kGet).status == 0; }));
  m_device.Run(QAV_CMD_SEARCH_DAY, Ask(kApril));

  // The loss of the device session drops every command, but the search session goes on.
  leaveOneOut(2);
  // The host hears nothing of the dropped search, so a falling thread count has to show that the
  // loss was dealt with.
  const size_t threads = CountThreads();
  device.WaitForControl(Role::kEvents).Close();
  ASSERT_TRUE(Eventually([&] { return CountThreads() < threads; }));
  m_device.Run(QAV_CMD_SEARCH_DAY, Ask(kApril));
  EXPECT_EQ(m_host.Count(IsResult(QAV_CMD_SEARCH_DAY)), 2U);
}

TEST_F(Search, OneThatIsNeverAnsweredHoldsUpAllDevicesUntilItExpires) {
  CSimulatedDevice& silent = Connect();
  CSimulatedDevice& second = Simulate({.objects = {.model = kNvr}, .port = 5000});
  const CHostDevice other(m_library, m_host, 8);
  other.Connect(second.Info());
  other.GetAuthority();
  GetAuthority(silent);
  m_host.Clear();

  silent.Ignore(0x89);
  const Clock::time_point start = Clock::now();
  m_device.Start(QAV_CMD_SEARCH_CALENDAR, Ask(kMarch));
  const Command ofOther = other.Start(QAV_CMD_SEARCH_DAY, Ask(kMarch));
  const Command next = m_device.Start(QAV_CMD_SEARCH_CALENDAR, Ask(kApril));
  silent.WaitForPacket(0x89);
  silent.Restore(0x89);

  // The other device's search waits behind the silent one, so its answer shows when that one
  // expired: after about 40 seconds, with 100 ms allowed for inexact clocks.
  EXPECT_GE(MsBetween(start, other.Await(ofOther, 42s + kPatience).time), 39'900);
  m_device.Await(next);
  // The expired search gets no result. The two behind it are answered in the order in which they
  // were started.
  EXPECT_EQ(m_host.Describe(), (Lines{"result 18: 0", "result 17: 0"}));
  EXPECT_EQ(m_log.Count("Search Calendar Deleted!\r\n"), 1U);
}

TEST_F(Search, AHostMayGoFromCalendarToDayToReleaseInsideTheAnswers) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    // The position counts all answers: 0 is the get's, 1 the calendar's, 2 the day's. The answer
    // to the release has position 3 and starts nothing, which ends the chain.
    const auto hook = m_host.Inside(IsResult(), [&](const Record& result) {
      if (result.position == 0) m_device.Start(QAV_CMD_SEARCH_CALENDAR, Ask(kMarch));
      if (result.position == 1) m_device.Start(QAV_CMD_SEARCH_DAY, Ask(kMarch));
      if (result.position == 2) m_device.Start(QAV_CMD_AUTHORITY, kRelease);
    });
    m_device.Start(QAV_CMD_AUTHORITY, kGet);
    m_host.WaitFor({}, 3);
    EXPECT_TRUE(HangsUp(device));
    EXPECT_EQ(m_host.Describe(),
              (Lines{"result 34: 0", "result 17: 0", "result 18: 0", "result 34: 0"}));
  });
}

}  // namespace
}  // namespace karu::test
