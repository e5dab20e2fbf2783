// The life of a device's event connection: made, refused, replaced, lost and made again.
#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

using Admission = CSimulatedDevice::Admission;

// Request codes that the tests wait for or leave unanswered. The replies they send use the next
// number: 0x72 for a login and 0x64 for an alarm output.
constexpr uint8_t kLogin = 0x71;
constexpr uint8_t kObjectList = 0x73;
constexpr uint8_t kHeartBeat = 0x7D;
constexpr uint8_t kAlarmOut = 0x63;

// Well below the shortest time-out that a close has to cut short.
constexpr int kPromptMs = 4000;

class Connection : public PluginTest {
 protected:
  // Once the device ignores kAlarmOut, this gives a command that stays pending, for the tests of
  // what a lost, replaced or closed connection does to it.
  Command StartAlarmOut() {
    return m_device.Start(QAV_CMD_ALARM_OUT_CONTROL, AlarmOutBlock{ChannelID(1), 0, 1});
  }
};

TEST_F(Connection, LogsInAsksForTheObjectsAndAnswersTheCommand) {
  CSimulatedDevice& device = Simulate();
  qavDeviceInfo info = device.Info();
  // Wider than 16 bits on purpose: the result carries 0x2345, the low half, while the caller's
  // variable keeps its value.
  uint32_t reqID = 0x12345;
  ASSERT_EQ(m_device->Execute(QAV_CMD_DEVICE_CONNECT, &info, &reqID), 0);
  EXPECT_EQ(reqID, 0x12345U);

  const Record result = m_host.WaitFor(IsResult());
  // Little-endian fields: command 1, the shortened request id, device 7 and status 0.
  EXPECT_EQ(Slice(result.raw, 0, 16), Hex("01000000 4523 0000 07000000 00000000"));
  EXPECT_EQ(result.pData, nullptr);
  EXPECT_EQ(m_host.Describe(), Lines{"result 1: 0"});

  const std::vector<Packet> packets = device.Packets();
  ASSERT_EQ(packets.size(), 2U);
  // The password goes before the user name, each padded with zeros to eight bytes. The length 0x14
  // counts its own two bytes: 2 + 2 + 8 + 8 = 20.
  EXPECT_EQ(packets[0].bytes,
            Hex("'KXMT' 00 20 0C00 19 71 00 00 1400 00 09 'secret' 0000 'admin' 000000"));
  EXPECT_EQ(packets[1].bytes, Hex("'KXMT' 00 30 0C00 18 73 00 5A"));
  // The object list is asked for only after a pause, so the result cannot follow the login sooner
  // than this.
  EXPECT_GE(MsBetween(packets[0].time, result.time), 180) << "the pause after a login";
  EXPECT_TRUE(m_log.Contains("[KARU Cmd] Device Connect [127.0.0.1]\n"));
  EXPECT_FALSE(m_log.Contains("secret"));
}

TEST_F(Connection, SendsEightBytesOfEachCredentialAndKeepsTheTagsOfAShortLoginReply) {
  CSimulatedDevice& device = Simulate();
  // A reply of two data bytes is enough for a login. The request that follows shows what was kept
  // of it: C0 is the high half of 0xC5, and 0B the low half of 0x7B.
  device.On(kLogin, [](const Packet& p) { p.from->Send(ControlPacket(0x72, Hex("00 7B"), 0xC5)); });
  qavDeviceInfo2 info{.nConnectMode = CONNECT_BY_ADDRESS, .szAddress = "127.0.0.1", .nPort = 4520};
  // Both texts have 32 characters, so a reader that looked for a terminator could run on into the
  // next field.
  SetText(info.szUserID, "administrator-with-no-terminator");
  SetText(info.szPassword, "0123456789abcdefghijklmnopqrstuv");

  EXPECT_EQ(m_device.Run(QAV_CMD_DEVICE_CONNECT2, info).Describe(), "result 117: 0");
  EXPECT_EQ(device.WaitForPacket(kLogin).Data(), Hex("00 09 '01234567' 'administ'"));
  EXPECT_EQ(device.WaitForPacket(kObjectList).bytes, Hex("'KXMT' 00 C0 0C00 18 73 00 0B"));
}

TEST_F(Connection, ARefusedLoginAnswersWithItsStatusAndEndsTheConnection) {
  // The first byte is compared as a whole and not bit by bit: 3 gives the general status 1, not
  // that of 1 or 2. An empty reply counts as a refusal too.
  const std::pair<Bytes, uint32_t> cases[] = {
      {Hex("01 00 00"), 21}, {Hex("02 00 00"), 33}, {Hex("04 00 00"), 34}, {Hex("08 00 00"), 35},
      {Hex("03 00 00"), 1},  {Hex("FF 00 00"), 1},  {Bytes{}, 1},
  };
  CSimulatedDevice& device = Simulate();
  device.Ignore(kLogin);
  size_t round = 0;
  for (const auto& [reply, status] : cases) {
    SCOPED_TRACE(ToHex(reply));
    const Command connect = m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info());
    // Each refused round used up a connection, so the round number picks the one that belongs to
    // this try.
    CConnection& connection = device.WaitForControl(Role::kEvents, round++);
    connection.Reply(0x72, reply);
    EXPECT_EQ(m_device.Await(connect).status, status);
    connection.WaitForClose();
    // After a refusal no object list may be asked for.
    EXPECT_EQ(connection.Codes(), Bytes{kLogin});
  }
  // One result for each try and no event: a connection that never logged in is not reported as
  // lost.
  EXPECT_EQ(m_host.Count(), std::size(cases));
}

TEST_F(Connection, ARefusalAnswersTheReconnectFirstAndTheNextTryTheConnect) {
  CSimulatedDevice& device = Simulate();
  device.Ignore(kLogin);
  const Command connect = m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info(true));
  device.WaitForPacket(kLogin);
  m_device.Start(QAV_CMD_DEVICE_RECONNECT, device.Info(true));
  CConnection& second = device.WaitForControl(Role::kEvents, 1);
  // Restored before the refusal is sent, because the session tries again by itself and the device
  // must answer that login.
  device.Restore(kLogin);
  second.Reply(0x72, Hex("02 00 00"));

  m_device.Await(connect);
  // The reconnect came later but takes the refusal. The connect stays open and gets the outcome of
  // the next try.
  EXPECT_EQ(m_host.Describe(), (Lines{"result 4: 33", "result 1: 0"}));
}

TEST_F(Connection, AClosedPortAndABadAddressAnswerNine) {
  // No device is simulated here, so nothing listens on the port. Even the empty address is
  // accepted by Start and fails later, through the result.
  for (const char* address : {"127.0.0.1", "not an address", ""}) {
    SCOPED_TRACE(address);
    const Command connect = m_device.Start(QAV_CMD_DEVICE_CONNECT, DeviceInfoFor(address, 4520));
    EXPECT_EQ(connect.status, 0U);
    EXPECT_EQ(m_device.Await(connect).status, 9U);
  }

  // 256 characters leave no room for a terminator. The log shows that such an address is treated
  // as a missing one.
  qavDeviceInfo unterminated = DeviceInfoFor(std::string(256, 'x'), 4520);
  EXPECT_EQ(m_device.Run(QAV_CMD_DEVICE_CONNECT, unterminated).status, 9U);
  EXPECT_TRUE(m_log.Contains("[KARU Cmd] Device Connect [Address is NULL]\n"));
  EXPECT_EQ(m_host.Count(IsEvent()), 0U);
}

TEST_F(Connection, AConnectThatHangsIsGivenUpAfterTenSecondsOrCutShortByTheHost) {
  CSimulatedDevice& device = Simulate();
  device.Admit(Port::kControl, Admission::kHang);

  m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info());
  // Gives the connect time to get under way, so that the disconnect has to cut short a real wait.
  std::this_thread::sleep_for(300ms);
  const Clock::time_point start = Clock::now();
  m_device.Disconnect();
  EXPECT_LT(MsBetween(start), kPromptMs);

  const Record result = m_device.Run(QAV_CMD_DEVICE_CONNECT, device.Info());
  // The clock has been running since before the disconnect, and the limit is 100 ms below the ten
  // seconds.
  EXPECT_GE(MsBetween(start, result.time), 9900);
  // The first connect gets no result of its own, because the disconnect drops it.
  EXPECT_EQ(m_host.Describe(), (Lines{"result 2: 0", "result 1: 9"}));
  EXPECT_TRUE(m_log.Contains("[KARU Error] WSA Connect Timeout! [127.0.0.1]\r\n"));
}

TEST_F(Connection, ABadConnectModeIsRefusedAtOnceAndOnlyAReconnectHasClosedBefore) {
  CSimulatedDevice& device = Connect();
  qavDeviceInfo info = device.Info();
  info.nConnectMode = 3;

  EXPECT_EQ(m_device.Start(QAV_CMD_DEVICE_CONNECT, info).status, 9U);
  EXPECT_EQ(m_host.Describe(), Lines{"result 1: 9"});
  // The refused connect has left the old connection alone, as a command on it still works.
  EXPECT_EQ(m_device.Run(QAV_CMD_OBJECT_LIST).status, 0U);

  m_host.Clear();
  EXPECT_EQ(m_device.Start(QAV_CMD_DEVICE_RECONNECT, info).status, 9U);
  // A reconnect closes the old connection before it looks at the mode, so the device is offline
  // after the refusal. The host gets the result but no event for the loss.
  device.WaitForControl(Role::kEvents).WaitForClose();
  EXPECT_EQ(m_host.Describe(), Lines{"result 4: 9"});
}

TEST_F(Connection, ARefusalAtOnceCarriesItsOwnIdThoughAnOlderConnectWaits) {
  CSimulatedDevice& device = Simulate();
  device.Ignore(kLogin);
  const Command waiting = m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info());
  const Packet login = device.WaitForPacket(kLogin);

  // Run waits for the answer to its own request, so a refusal sent under the older connect's id
  // would not satisfy it.
  EXPECT_EQ(m_device.Run(QAV_CMD_DEVICE_CONNECT, qavDeviceInfo{}).status, 9U);
  device.Answer(login);
  EXPECT_EQ(m_device.Await(waiting).status, 0U);
}

TEST_F(Connection, ADisconnectAnswersOnlyItselfAndRaisesNoEvent) {
  CSimulatedDevice& device = Simulate();
  size_t round = 0;
  for (const uint32_t cmd : {QAV_CMD_DEVICE_DISCONNECT, QAV_CMD_DEVICE_DISCONNECT2}) {
    // With automatic reconnect on, a disconnect that was mistaken for a loss would raise an event.
    m_device.Connect(device.Info(true));
    device.Ignore(kAlarmOut);
    StartAlarmOut();
    m_host.Clear();

    EXPECT_EQ(m_device.Start(cmd).status, 0U);
    // Read straight after Start, so the result must have been raised before it returned. The
    // pending alarm command gets none.
    EXPECT_EQ(m_host.Describe(), Lines{"result " + std::to_string(cmd) + ": 0"});
    CConnection& connection = device.WaitForControl(Role::kEvents, round++);
    connection.WaitForClose();
    // Nothing is sent to the device for a disconnect; the connection just closes.
    EXPECT_EQ(connection.Codes(), (Bytes{kLogin, kObjectList, kAlarmOut}));
  }
  EXPECT_EQ(m_device.Run(QAV_CMD_DEVICE_DISCONNECT).status, 0U) << "when not connected";
}

TEST_F(Connection, AReconnectKeepsPendingCommandsAndAConnectDropsThem) {
  CSimulatedDevice& device = Connect();
  device.Ignore(kAlarmOut);
  const Bytes switchedOn = Hex("00 01 00000000 0000");

  const Command kept = StartAlarmOut();
  qavDeviceInfo2 info{};
  m_device->GetDeviceInfo2(&info);
  EXPECT_EQ(m_device.Run(QAV_CMD_DEVICE_RECONNECT2, info).Describe(), "result 118: 0");
  // The reply comes over the second connection, to a command that went out over the first.
  device.WaitForControl(Role::kEvents, 1).Reply(0x64, switchedOn);
  EXPECT_EQ(m_device.Await(kept).status, 0U);
  // The reply raises its event after the answer, and the connect below would silence it.
  m_host.WaitFor(IsEvent(QAV_EVT_DEVICE_EVENT));

  const Command dropped = StartAlarmOut();
  m_device.Connect(device.Info());
  device.WaitForControl(Role::kEvents, 2).Reply(0x64, switchedOn);
  // Index 1 is the second such event. As a reply's answer comes before its event, an answer to the
  // dropped command would have been recorded by now, which makes the zero below conclusive.
  m_host.WaitFor(IsEvent(QAV_EVT_DEVICE_EVENT), 1);
  EXPECT_EQ(m_host.Count(IsAnswerTo(dropped.reqID)), 0U);
}

TEST_F(Connection, AConnectionThatIsReplacedNeitherAnswersNorDrainsTheNewCommand) {
  CSimulatedDevice& device = Connect();
  for (int round = 0; round < 12; ++round) {
    // The connection to be replaced is up, or at some point on its way there.
    if (round % 2 == 0) {
      m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info(true));
      // Even rounds replace a connect after 0, 4, 8 and up to 20 ms, to catch it at different
      // stages. Odd rounds reconnect over the finished connection that the round before left
      // behind.
      std::this_thread::sleep_for(round * 2ms);
    }
    const uint32_t cmd = round % 2 == 0 ? QAV_CMD_DEVICE_CONNECT : QAV_CMD_DEVICE_RECONNECT;
    ASSERT_EQ(m_device.Run(cmd, device.Info(true)).status, 0U) << "round " << round;
  }
  for (const Record& record : m_host.History()) {
    // A replaced connection that reported its own end would show up here as an event or as a
    // failed result.
    EXPECT_TRUE(record.kind == Record::kResult && record.status == 0) << record;
  }
  // The replaced sockets may take a moment to close, but just one connection may remain.
  EXPECT_TRUE(Eventually([&] { return device.OpenConnections() == 1; }));
}

TEST_F(Connection, AnotherSessionThatCannotLogInDoesNotAnswerTheConnect) {
  CSimulatedDevice& device = Simulate();
  device.Ignore(kLogin);
  const Command connect = m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info());
  const Packet login = device.WaitForPacket(kLogin);

  // The login of the first session is already with the device, so the refusal hits just the
  // session that the authority command needs.
  device.Admit(Port::kControl, Admission::kRefuse);
  m_device.Start(QAV_CMD_AUTHORITY, AuthorityBlock{1, AUTHORITY_GET});
  m_log.WaitFor("[KARU Send] Login Error!\r\n", 2);
  // The connect has to be waiting still. If the other session's failure had answered it, the
  // status would not be 0.
  device.Answer(login);
  EXPECT_EQ(m_device.Await(connect).status, 0U);
}

TEST_F(Connection, ALostDeviceIsReportedAtOnceAndComesBackAfterFiveSeconds) {
  CSimulatedDevice& device = Connect(kDvr, true);
  device.Ignore(kAlarmOut);
  StartAlarmOut();
  device.WaitForPacket(kAlarmOut);

  const Clock::time_point closed = Clock::now();
  device.CloseAll();
  const Record lost = m_host.WaitFor(IsEvent(QAV_EVT_DEVICE_DISCONNECTED));
  EXPECT_LT(MsBetween(closed, lost.time), kPromptMs);
  // 0x66 is event 102, followed by device 7 and status 0.
  EXPECT_EQ(Slice(lost.raw, 0, 12), Hex("66000000 07000000 00000000"));
  EXPECT_EQ(lost.pData, nullptr);

  EXPECT_EQ(m_host.WaitFor(IsEvent(QAV_EVT_OBJECT_LIST)).objects.size(), 8U);
  // Index 1 is the second login. The limit is 100 ms short of the five seconds.
  EXPECT_GE(MsBetween(closed, device.WaitForPacket(kLogin, 1).time), 4900);

  // The command that was pending went with the connection.
  device.WaitForControl(Role::kEvents, 1).Reply(0x64, Hex("00 01 00000000 0000"));
  m_host.WaitFor(IsEvent(QAV_EVT_DEVICE_EVENT));
  // No result is in the list: the late reply raised its event but found no command waiting.
  EXPECT_EQ(m_host.Describe(), (Lines{"event 102", "event 101", "event 103", "event 104"}));
}

TEST_F(Connection, StaysDownWithoutAutoReconnectAndAfterALogout) {
  struct Case {
    const char* name;
    bool autoReconnect;
    Bytes logout;  // Without one, the device resets the connection.
  };
  const Case cases[] = {
      {"reset", false, {}},
      {"logout done", true, Hex("0100")},
      {"logout by the device", true, Hex("0200")},
      {"logout of an unknown kind", true, Hex("0700")},
  };
  // Side by side, since each has to outlast the pause before a reconnect.
  std::vector<CHostDevice> hosts;
  for (const Case& each : cases) {
    const auto id = static_cast<uint32_t>(hosts.size());
    CSimulatedDevice& device = Simulate({.port = static_cast<uint16_t>(5000 + 2 * id)});
    // The device number follows from the place in the vector, which lets the second loop match
    // hosts, cases and simulated devices by one index.
    hosts.emplace_back(m_library, m_host, 100 + id).Connect(device.Info(each.autoReconnect));
    CConnection& connection = device.WaitForControl(Role::kEvents);
    if (each.logout.empty()) {
      // The reset case has automatic reconnect off. The logouts below have it on and must keep the
      // device down in spite of it.
      connection.Reset();
    } else {
      connection.Reply(0x76, each.logout);
    }
    connection.WaitForClose();
  }
  // One second longer than the pause before a reconnect, so that a wrong one would have been made
  // by now.
  std::this_thread::sleep_for(6s);

  uint32_t id = 0;
  for (CSimulatedDevice& device : m_simulated) {
    SCOPED_TRACE(cases[id].name);
    EXPECT_EQ(device.Connections().size(), 1U);
    EXPECT_EQ(m_host.Describe([&](const Record& r) { return r.deviceID == 100 + id; }),
              (Lines{"result 1: 0", "event 102"}));
    // Status 5 shows that the device counts as not connected, and the connect after it that it can
    // still be used again.
    EXPECT_EQ(hosts[id].Start(QAV_CMD_OBJECT_LIST).status, 5U);
    hosts[id++].Connect(device.Info());
  }
}

TEST_F(Connection, HeartBeatsKeepAQuietDeviceAndGiveUpADeafOne) {
  CSimulatedDevice& quiet = Simulate({.port = 5000});
  // The connection outlives this temporary object, as the heartbeats counted at the end show.
  CHostDevice(m_library, m_host, 8).Connect(quiet.Info());
  CSimulatedDevice& deaf = Simulate();
  deaf.Ignore(kHeartBeat);
  m_device.Connect(deaf.Info());

  // Heartbeats have to go unanswered for more than 24 seconds first, so this wait has a limit of
  // its own.
  const Record lost = m_host.WaitFor(IsEvent(QAV_EVT_DEVICE_DISCONNECTED), 0, 45s);
  EXPECT_EQ(lost.deviceID, kDeviceID);
  deaf.WaitForControl(Role::kEvents).WaitForClose();
  const std::vector<Packet> beats = deaf.Packets(kHeartBeat);
  ASSERT_EQ(beats.size(), 5U);
  // The length 0x0A is the eight zero bytes plus the two of the length itself.
  EXPECT_EQ(beats[4].bytes, Hex("'KXMT' 00 30 0C00 19 7D 00 5A 0A00 0000000000000000"));
  EXPECT_GE(MsBetween(beats[0].time, lost.time), 24000);
  EXPECT_TRUE(m_log.Contains("[KARU Error] Control Session HeartBeat Timeout! [127.0.0.1]\r\n"));

  // Index 5 is the sixth heartbeat, one more than the deaf device got before it was given up. The
  // single event then shows that the quiet one was never lost.
  quiet.WaitForPacket(kHeartBeat, 5);
  EXPECT_EQ(m_host.Count(IsEvent()), 1U);
}

TEST_F(Connection, PacketsArriveHoweverTheyAreCutAndBadBytesCostOnlyWhatIsBuffered) {
  CConnection& connection = Connect().WaitForControl(Role::kEvents);
  const auto loss = [](uint16_t channel) {
    return EventPacket({.type = DeviceEvent::kVideoLoss, .channel = channel});
  };
  Bytes highBit = loss(1);
  // Byte 13 is the high byte of the length. Its top bit is not part of the number, so this packet
  // must still be read as a normal one.
  highBit[13] |= 0x80;
  Bytes async = loss(40);
  // With this flag the packet has to be skipped: channel 40 would give index 41, which is not
  // among the indexes expected below.
  async[8] |= 0x20;

  // A cut size of 1 makes the session put headers and lengths together from single bytes.
  connection.SendInCuts(Join(loss(0), highBit), 1);
  connection.Send(Join(async, HeaderOnlyPacket(0x4E), ControlPacket(0x79, {}),
                       ControlPacket(0x99, Pattern(32765)), loss(2)));
  size_t events = 3;
  m_host.WaitFor(IsEvent(), events - 1);
  // A wrong start, a length of 1, which is less than its own two bytes, and a length of 0 once the
  // top bit is taken off.
  for (const Bytes& bad :
       {Hex("'KXMX' 00 00 0C00 18 7F 00 00"), Hex("'KXMT' 00 00 0C00 19 7F 00 00 0100"),
        Hex("'KXMT' 00 00 0C00 19 7F 00 00 0080")}) {
    // Sent in one piece, so that channel 41 is buffered behind the bad bytes and is thrown away
    // with them.
    connection.Send(Join(loss(3), bad, loss(41)));
    // The next round must not start before this event is in, or its packets could join the buffer
    // that is being thrown away.
    m_host.WaitFor(IsEvent(), events++);
  }
  EXPECT_EQ(m_device.Run(QAV_CMD_OBJECT_LIST).status, 0U);

  std::vector<int> indexes;
  for (const Record& event : m_host.History(IsEvent())) {
    indexes.push_back(event.As<qavDeviceEvent>().objectID.bIndex);
  }
  // The index is the channel plus one. The three 4s are the good packets in front of the bad ones,
  // which shows that the connection lasted through each of them.
  EXPECT_EQ(indexes, (std::vector{1, 2, 3, 4, 4, 4}));
  EXPECT_TRUE(m_log.Contains("[KARU Res] Device Unknown Response (0x99)\r\n"));
}

// Sockets without an event, which only the DLL can be made to get: its import table is at hand.
class WithoutSocketEvents : public Connection {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test bodies from running where the import cannot be replaced.
    if (!CFailingImport::IsPossible()) GTEST_SKIP() << "the library has no import table to change";
  }
};

TEST_F(WithoutSocketEvents, EverySessionConnectsStillAndStopsPromptly) {
  constexpr uint32_t kMediaID = 77;
  const std::pair<const char*, std::string> cases[] = {
      {"WSACreateEvent", "[KARU Error] WSA Invalid Event [127.0.0.1]\r\n"},
      {"WSAEventSelect", "[KARU Error] WSA Invalid Event2 [127.0.0.1]\r\n"},
  };
  for (const auto& [function, line] : cases) {
    SCOPED_TRACE(function);
    const CFailingImport failing(m_library, function);
    // The count below is for this round's function, so the lines of the round before have to go.
    m_log.Clear();
    CSimulatedDevice& device = Simulate();
    EXPECT_EQ(m_device.Run(QAV_CMD_DEVICE_CONNECT, device.Info()).status, 0U);
    EXPECT_EQ(m_device.Run(QAV_CMD_OBJECT_LIST).objects.size(), 8U);

    m_device.OpenLive(1, kMediaID);
    CConnection& media = device.WaitForMedia(Role::kLive);
    media.SendFrame({.data = Pattern(321)});
    EXPECT_EQ(m_host.WaitFor(IsPicture(kMediaID)).payload, Pattern(321));
    EXPECT_EQ(m_log.Count(line), 2U) << "the device's session and the live one";

    const Clock::time_point start = Clock::now();
    m_device.Disconnect();
    // Without an event to wake it, a session that waits for data must still notice the stop within
    // the limit.
    EXPECT_LT(MsBetween(start), kPromptMs);
    media.WaitForClose();

    // A connect that the system cannot make fails as itself, not as a login that was not sent.
    EXPECT_EQ(m_device.Run(QAV_CMD_DEVICE_CONNECT, DeviceInfoFor("127.0.0.1", 5000)).status, 9U);
    EXPECT_TRUE(m_log.Contains("[KARU Error] Control Socket Connect Error! [127.0.0.1]\r\n"));
    EXPECT_FALSE(m_log.Contains("Socket Error!"));
    StartOver();
  }
}

TEST_F(WithoutSocketEvents, AConnectThatHangsIsNotGivenUpAfterTenSecondsButCutShortByTheHost) {
  const CFailingImport failing(m_library, "WSACreateEvent");
  CSimulatedDevice& device = Simulate();
  device.Admit(Port::kControl, Admission::kHang);
  m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info());
  m_log.WaitFor("[KARU Error] WSA Invalid Event [127.0.0.1]\r\n");

  // Waits the full 11 seconds, one more than the usual limit, and expects no call at all. The time
  // limit depends on the event that could not be made.
  EXPECT_FALSE(Eventually([&] { return m_host.Count() > 0; }, 11s));
  const Clock::time_point start = Clock::now();
  m_device.Disconnect();
  EXPECT_LT(MsBetween(start), kPromptMs);
  // The result of the disconnect stands alone, as the connect that it cut short gets none.
  EXPECT_EQ(m_host.Describe(), Lines{"result 2: 0"});
  EXPECT_FALSE(m_log.Contains("Connect Timeout"));
}

}  // namespace
}  // namespace karu::test
