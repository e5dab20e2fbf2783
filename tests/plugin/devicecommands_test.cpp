// Alarm outputs, talk and audio, and what becomes of a command that fails or is never answered.
#include <ctime>
#include <future>

#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

// Drives device commands against simulated devices and checks both ends: the exact packet that
// reaches the device, and the result or event that comes back to the host. Most tests connect,
// give a command through m_device, and compare the host's history with lines such as "result 22:
// 0", where 22 is the command and 0 its status. A command that cannot be started reports a status
// at once, so tests compare that too. The last group stops the device from reading, so that sends
// pile up in the connection's buffers.
constexpr uint8_t kLogin = 0x71;
constexpr uint8_t kAlarmOut = 0x63;
constexpr uint8_t kTalk = 0x6B;
constexpr uint8_t kAudio = 0x6D;
// The packet's 16-bit length counts two bytes besides the audio, so 65533 + 2 = 65535 is the most
// that it can state.
constexpr size_t kLongestAudio = 65533;

// Ports count from 1. The block says 1 for on and 2 for off.
AlarmOutBlock Output(int port, uint32_t on) { return {ChannelID(port), 0, on}; }

// The 0xEE bytes are filler: in the answer they show which bytes of the object id the library has
// written and which it has left alone.
TalkBlock Talk(uint32_t on) { return {on, {0xEE, {1, 2, 3, 4, 5, 6}, 0xEE, 3, 0xEE}, 0}; }

using DeviceCommands = PluginTest;

TEST_F(DeviceCommands, AnAlarmOutputIsSwitchedAnsweredReportedAndListed) {
  CSimulatedDevice& device = Connect({.objects = {.channels = 0, .alarmOuts = 4}});
  const auto states = [&] {
    std::vector<uint32_t> on;
    for (const qavObject& object : m_device.Run(QAV_CMD_OBJECT_LIST).objects) {
      if (object.objectID.bType == OBJECT_ALARM_OUT) on.push_back(object.nAlarmOutState);
    }
    return on;
  };

  EXPECT_EQ(m_device.Run(QAV_CMD_ALARM_OUT_CONTROL, Output(4, 1)).data, BytesOf(Output(4, 1)));
  // The last two bytes are the state and the port. The state is 00 for on and 01 for off, unlike
  // the block's 1 and 2.
  EXPECT_EQ(device.WaitForPacket(kAlarmOut).bytes, Hex("'KXMT' 00 30 0C00 19 63 00 5A 0400 00 04"));
  Bytes expected(88);
  Put(expected, 0, Hex("03000000 00000000 17 021122334455 01 04 00 'AlarmOut Port-4'"));
  Put(expected, 59, TextBytes("AlarmOut Port-4"));
  // State 1, then the time 0x4D7C6D00, which is 1300000000, low byte first.
  Put(expected, 80, Hex("01000000 006D7C4D"));
  EXPECT_EQ(m_host.WaitFor(IsEvent()).data, expected);
  EXPECT_EQ(m_host.Describe(), (Lines{"result 22: 0", "event 104"}));
  EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 0, 1}));

  // A device time of 0xFFFFFFFF is not passed on; the event gets the present time instead, checked
  // with a second of slack on either side.
  device.Change([](DeviceSettings& settings) { settings.alarmOutTime = 0xFFFFFFFF; });
  const time_t before = std::time(nullptr);
  m_device.Run(QAV_CMD_ALARM_OUT_CONTROL, Output(4, 2));
  EXPECT_EQ(device.WaitForPacket(kAlarmOut, 1).Data(), Hex("01 04"));
  const auto off = m_host.WaitFor(IsEvent(), 1).As<qavDeviceEvent>();
  EXPECT_EQ(off.nState, 0U);
  EXPECT_GE(off.nTime, before - 1);
  EXPECT_LE(off.nTime, std::time(nullptr) + 1);
  EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(DeviceCommands, ARefusedAlarmOutputKeepsTheConnectionAndANonsenseReplyEndsIt) {
  // A second byte of CF is a refusal: the command ends with 35 and the object list behind it is
  // still answered. The other two replies, with port 5 for port 1 or a state of 2, give status 3,
  // and the next thing the host hears is event 102 in place of the list's result.
  const std::pair<const char*, Lines> cases[] = {
      {"00 CF", {"result 22: 35", "result 5: 0"}},
      {"00 05", {"result 22: 3", "event 102"}},
      {"02 01", {"result 22: 3", "event 102"}},
  };
  for (const auto& [reply, history] : cases) {
    SCOPED_TRACE(reply);
    StartOver();
    CSimulatedDevice& device = Connect();
    device.On(kAlarmOut, [data = Join(Hex(reply), Bytes(6))](const Packet& request) {
      request.from->Reply(0x64, data);
    });
    m_device.Run(QAV_CMD_ALARM_OUT_CONTROL, Output(1, 1));
    m_device.Start(QAV_CMD_OBJECT_LIST);
    m_host.WaitFor({}, 1);
    EXPECT_EQ(m_host.Describe(), history);
  }
}

TEST_F(DeviceCommands, ACommandThatFailsIsWithdrawnAndCannotTakeTheNextOnesAnswer) {
  EXPECT_EQ(m_device.Start(QAV_CMD_OBJECT_LIST).status, 5U);
  EXPECT_EQ(m_device.Start(QAV_CMD_ALARM_OUT_CONTROL, Output(1, 1)).status, 5U);

  // A reconnect, because a connect would drop what is still queued.
  CSimulatedDevice& device = Simulate();
  // Holding back the login's answer keeps the reconnect under way, where commands fail with 22
  // instead of the 5 of a device without a connection.
  device.Ignore(kLogin);
  const Command reconnect = m_device.Start(QAV_CMD_DEVICE_RECONNECT, device.Info());
  const Packet login = device.WaitForPacket(kLogin);
  EXPECT_EQ(m_device.Start(QAV_CMD_OBJECT_LIST).status, 22U);
  EXPECT_EQ(m_device.Start(QAV_CMD_ALARM_OUT_CONTROL, Output(1, 1)).status, 22U);
  device.Answer(login);
  m_device.Await(reconnect);
  EXPECT_EQ(m_device.Start(QAV_CMD_ALARM_OUT_CONTROL, Output(0, 1)).status, 3U);
  EXPECT_EQ(m_device.Start(QAV_CMD_ALARM_OUT_CONTROL, Output(5, 1)).status, 3U);

  m_device.Run(QAV_CMD_ALARM_OUT_CONTROL, Output(2, 1));
  m_device.Run(QAV_CMD_OBJECT_LIST);
  // The six commands that failed at their start left no result behind, not even once the
  // connection was up.
  EXPECT_EQ(m_host.Describe(IsResult()), (Lines{"result 4: 0", "result 22: 0", "result 5: 0"}));
  // Login, the object list that the library asks for by itself, the alarm output and the second
  // list: nothing of the failed commands was sent later.
  EXPECT_EQ(login.from->Codes(), Hex("71 73 63 73"));
}

TEST_F(DeviceCommands, ExpireUnansweredAfterFortySecondsButAConnectDoesNot) {
  CSimulatedDevice& device = Connect();
  device.Ignore(kAlarmOut);
  CSimulatedDevice& slow = Simulate({.port = 5000});
  slow.Ignore(kLogin);
  const CHostDevice patient(m_library, m_host, 8);
  const Command connect = patient.Start(QAV_CMD_DEVICE_CONNECT, slow.Info());

  const Clock::time_point start = Clock::now();
  const Command inTime = m_device.Start(QAV_CMD_ALARM_OUT_CONTROL, Output(1, 1));
  const Command late = m_device.Start(QAV_CMD_ALARM_OUT_CONTROL, Output(2, 1));
  // One clock is read before the commands and one after them, so the first command is answered no
  // more than about 36 s after its start and the second no less than 44 s after, four seconds to
  // either side of the limit.
  const Clock::time_point queued = Clock::now();

  std::this_thread::sleep_until(start + 36s);
  device.Answer(device.WaitForPacket(kAlarmOut, 0));
  EXPECT_EQ(m_device.Await(inTime).status, 0U);

  std::this_thread::sleep_until(queued + 44s);
  device.Answer(device.WaitForPacket(kAlarmOut, 1));
  // The late answer still raises its device event. Waiting for that event proves that the answer
  // was handled before the missing result is counted.
  m_host.WaitFor(IsEvent(QAV_EVT_DEVICE_EVENT), 1);
  EXPECT_EQ(m_host.Count(IsAnswerTo(late.reqID)), 0U);

  slow.Answer(slow.WaitForPacket(kLogin));
  EXPECT_EQ(patient.Await(connect).status, 0U);
}

TEST_F(DeviceCommands, WithoutAnIdAreCarriedOutUnanswered) {
  CSimulatedDevice& device = Connect();
  AlarmOutBlock block = Output(1, 1);
  uint32_t zero = 0;
  EXPECT_EQ(m_device->Execute(QAV_CMD_ALARM_OUT_CONTROL, &block, &zero), 0);
  EXPECT_EQ(m_device->Execute(QAV_CMD_ALARM_OUT_CONTROL, &block, nullptr), 0);
  // This command has an id, and its result comes after the two without one were carried out: three
  // packets, one result.
  EXPECT_EQ(m_device.Run(QAV_CMD_ALARM_OUT_CONTROL, Output(2, 1)).data, BytesOf(Output(2, 1)));
  EXPECT_EQ(device.Packets(kAlarmOut).size(), 3U);
  EXPECT_EQ(m_host.Count(IsResult()), 1U);
}

TEST_F(DeviceCommands, ThatAreUnknownOrLackTheirBlockAreRefused) {
  const auto expectRefused = [&](uint32_t cmd) {
    m_host.Clear();
    const Command command = m_device.Start(cmd);
    EXPECT_EQ(command.status, 52U) << cmd;
    EXPECT_EQ(m_host.Describe(IsAnswerTo(command.reqID)),
              Lines{"result " + std::to_string(cmd) + ": 52"});
  };
  for (const uint32_t cmd : {11U, 19U, 20U, 21U, 26U, 27U, 28U, 29U, 36U}) expectRefused(cmd);
  EXPECT_EQ(m_log.Text(), "");
  // These are refused with 52 like the list above, but each also leaves a line in the log. 24 and
  // 25 are among them because scan and install are given to the library with device 0, not to a
  // device.
  for (const uint32_t cmd : {0U, 24U, 25U, 32U, 33U, 35U, 120U, 0xFFFFFFFFU}) expectRefused(cmd);
  EXPECT_EQ(m_log.Count("[KARU] Err! Unknown Command:"), 8U);

  m_host.Clear();
  // A missing block gives status 3 and, unlike the 52 of a refused command, no result for the
  // host.
  for (const uint32_t cmd : {1U,  4U,  6U,  7U,  8U,  9U,  10U, 12U, 13U, 14U, 15U,  16U,
                             17U, 18U, 22U, 23U, 34U, 40U, 41U, 42U, 50U, 53U, 117U, 118U}) {
    EXPECT_EQ(m_device.Start(cmd).status, 3U) << cmd;
  }
  EXPECT_EQ(m_device.Start(QAV_CMD_DEVICE_DELETE).status, 0U);
  EXPECT_EQ(m_device->GetID(), kDeviceID);
  EXPECT_EQ(m_host.Count(), 0U);
}

TEST_F(DeviceCommands, TalkIsSwitchedOnceAndItsAnswerIsMarkedForTheKindOfDevice) {
  struct Case {
    uint16_t model;
    const char* done;     // The object id in the answer 0,
    const char* refused;  // and in the answer 3.
  };
  const char* unchanged = "EE 010203040506 EE 03 EE";
  const Case cases[] = {
      {kDvr8011, "01 010203040506 01 00 00", "01 010203040506 01 00 00"},
      {kVideoServer, "02 010203040506 01 00 00", "02 010203040506 01 00 00"},
      {0x4011, "04 010203040506 EE 00 00", unchanged},
      {0x4005, unchanged, unchanged},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << each.model);
    StartOver();
    CSimulatedDevice& device = Connect(each.model);
    // A stop while talk is off and a second start while it is on both give 3 and send nothing, so
    // the device sees just one start (01) and one stop (02).
    for (const uint32_t on : {0U, 1U, 1U, 0U}) m_device.Start(QAV_CMD_DEVICE_TALK, Talk(on));
    ASSERT_EQ(m_host.Describe(),
              (Lines{"result 7: 3", "result 7: 0", "result 7: 3", "result 7: 0"}));
    EXPECT_EQ(m_host.History()[1].data, Join(Hex("01000000"), Hex(each.done), Bytes(2)));
    EXPECT_EQ(m_host.History()[2].data, Join(Hex("01000000"), Hex(each.refused), Bytes(2)));
    EXPECT_EQ(device.WaitForPacket(kTalk, 0).bytes,
              Hex("'KXMT' 00 30 0C00 19 6B 00 5A 0400 01 00"));
    EXPECT_EQ(device.WaitForPacket(kTalk, 1).bytes,
              Hex("'KXMT' 00 30 0C00 19 6B 00 5A 0400 02 00"));
  }
}

TEST_F(DeviceCommands, ATalkStartThatIsNotSentFailsAndChangesNothingButAStopSucceeds) {
  const auto talk = [&](uint32_t on) {
    const Command command = m_device.Start(QAV_CMD_DEVICE_TALK, Talk(on));
    EXPECT_EQ(m_device.Await(command).status, command.status);
    return command.status;
  };
  EXPECT_EQ(talk(1), 5U);
  // Again 5 and not 3, which would mean that the failed start had switched talk on.
  EXPECT_EQ(talk(1), 5U);
  EXPECT_EQ(talk(2), 0U);

  // These models talk through a live session, and there is none.
  for (const uint16_t model : {kDvr, kNvr}) {
    StartOver();
    CSimulatedDevice& device = Connect(model);
    EXPECT_EQ(talk(1), 1U);
    EXPECT_EQ(talk(1), 1U);
    EXPECT_EQ(m_device.SendAudio(Pattern(320)), 0U);
    m_device.Run(QAV_CMD_OBJECT_LIST);
    // Login and two object lists: neither the talk starts nor the audio put a packet on this
    // connection, although the audio reported success.
    EXPECT_EQ(device.WaitForControl(Role::kEvents).Codes(), Hex("71 73 73"));
  }

  // Talk ends with the connection.
  StartOver();
  CSimulatedDevice& device = Connect(kOldCamera, true);
  EXPECT_EQ(talk(1), 0U);
  device.CloseAll();
  m_host.WaitFor(IsEvent(QAV_EVT_OBJECT_LIST));
  // A start gives 0 here because the lost connection switched talk off; otherwise it would give 3.
  EXPECT_EQ(talk(1), 0U);
}

TEST_F(DeviceCommands, AudioGoesOutAsGivenUpToWhatOnePacketHolds) {
  EXPECT_EQ(m_device.SendAudio(Pattern(320)), 5U);
  CSimulatedDevice& device = Connect(kOldCamera);
  EXPECT_EQ(m_device.SendAudio(Pattern(kLongestAudio + 1)), 3U);
  // Adding 2 to this size in 32 bits would wrap to 1 and look harmless, so the size itself has to
  // be held against the limit.
  AudioFrameRecord boastful{.nDataSize = 0xFFFFFFFF};
  EXPECT_EQ(m_device.Start(QAV_CMD_AUDIO_DATA, boastful).status, 3U);

  // The lengths are low byte first: 320 + 2 = 322 is 0x0142, sent as 42 01.
  const std::pair<size_t, const char*> cases[] = {
      {320, "4201"}, {0, "0200"}, {kLongestAudio, "FFFF"}};
  size_t index = 0;
  for (const auto& [size, length] : cases) {
    EXPECT_EQ(m_device.SendAudio(Pattern(size)), 0U);
    EXPECT_EQ(device.WaitForPacket(kAudio, index++).bytes,
              Join(Hex("'KXMT' 00 30 0C00 11 6D 00 5A"), Hex(length), Pattern(size)));
  }
  EXPECT_EQ(m_host.Count(), 0U);
}

class FullSendBuffer : public PluginTest {
 protected:
  // Far more than the buffers of a connection hold.
  static constexpr size_t kFlood = 400;

  FullSendBuffer() { m_connection.SetReading(false); }

  /// Sends until a send fails or `count` packets have gone, and gives the last status.
  std::future<uint32_t> Flood(const Bytes& audio, size_t count = kFlood) {
    // The audio is captured by value because callers pass a temporary that is gone while the
    // thread still sends.
    return std::async(std::launch::async, [this, audio, count] {
      uint32_t status = 0;
      for (size_t i = 0; i < count && status == 0; ++i, ++m_sends) {
        status = m_device.SendAudio(audio);
      }
      return status;
    });
  }

  void WaitUntilStuck() {
    for (size_t before = SIZE_MAX; std::exchange(before, m_sends.load()) != before;) {
      std::this_thread::sleep_for(1s);
    }
  }

  CConnection& m_connection = Connect(kOldCamera).WaitForControl(Role::kEvents);
  std::atomic<size_t> m_sends = 0;
};

TEST_F(FullSendBuffer, IsWaitedForAndPacketsOfTwoThreadsStayWhole) {
  constexpr size_t kEach = 80;
  const Bytes first = Pattern(kLongestAudio, 1);
  // Another length and another pattern, so a packet mixed from both threads would equal neither.
  const Bytes second = Pattern(kLongestAudio - 1000, 2);
  std::future<uint32_t> floods[] = {Flood(first, kEach), Flood(second, kEach)};
  WaitUntilStuck();
  m_connection.SetReading(true);
  for (auto& flood : floods) EXPECT_EQ(flood.get(), 0U);

  m_connection.WaitForPacket(kAudio, 2 * kEach - 1);
  for (const Packet& packet : m_connection.Packets(kAudio)) {
    const Bytes audio = packet.Data();
    ASSERT_TRUE(audio == first || audio == second);
  }
}

TEST_F(FullSendBuffer, ThatStaysFullFailsTheSendAndNeverLeavesTheStreamOutOfStep) {
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(Flood(Pattern(kLongestAudio)).get(), 9U);
  EXPECT_GE(MsBetween(start), 24000);

  // Whether the system took a part of the packet, or none of it, is its own affair.
  m_connection.SetReading(true);
  const Bytes marker = TextBytes("marker");
  if (m_device.SendAudio(marker) == 0) {
    // The failed send was counted too, and the marker was not. After 50 good sends and the failed
    // one, m_sends is 51 and the marker is packet 50, counted from 0.
    EXPECT_EQ(m_connection.WaitForPacket(kAudio, m_sends - 1).Data(), marker);
  } else {
    m_connection.WaitForClose();
    m_host.WaitFor(IsEvent(QAV_EVT_DEVICE_DISCONNECTED));
  }
}

TEST_F(FullSendBuffer, DoesNotHoldUpADisconnect) {
  std::future<uint32_t> flood = Flood(Pattern(kLongestAudio));
  WaitUntilStuck();
  const Clock::time_point start = Clock::now();
  m_device.Disconnect();
  EXPECT_NE(flood.get(), 0U);
  EXPECT_LT(MsBetween(start), 4000);
  // The failed sends add nothing to the history, and a disconnect that the host asked for raises
  // no event.
  EXPECT_EQ(m_host.Describe(), Lines{"result 2: 0"});
}

}  // namespace
}  // namespace karu::test
