// Pan, tilt and lens, the camera's menu and presets, and what all camera commands have in common.
#include <future>
#include <map>

#include "tests/plugin/camerafixture.h"

namespace karu::test {
namespace {

using testing::AnyOf;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

using CameraTest = LiveChannelTest;

/// A PTZ or preset request, from its channel byte and its five operation bytes.
std::string PtzLine(const std::string& channel, const std::string& operation) {
  // The operation's first byte lands at data index 2 and its second at index 3. Sent relies on the
  // latter to drop round trips, and the delete reply test looks for 65 at the former.
  return "61: " + channel + " 00 " + operation + " 00 00 FD FF 3F";
}

// The block is kept as raw bytes so that blocks of different types fit in one list. Tests pass a
// pointer into it, so the list has to outlive the commands started from it.
struct CameraCommand {
  uint32_t cmd;
  Bytes block;
};

/// One of each, in an order in which all succeed on a recorder.
std::vector<CameraCommand> EveryCommand(int channel) {
  // Command 42 reads the history that 40 fills, so 40 has to come first. With an empty history 42
  // fails with 3.
  return {{9, BytesOf(MenuKey(channel, 1))}, {10, BytesOf(Ptz(channel, 1))},
          {12, BytesOf(Preset(channel, 1))}, {13, BytesOf(Preset(channel, 1))},
          {14, BytesOf(Preset(channel, 1))}, {15, BytesOf(Preset(channel, 1))},
          {16, BytesOf(Preset(channel, 1))}, {40, BytesOf(Area(channel, 0, 0, 99, 99))},
          {41, BytesOf(ChannelID(channel))}, {42, BytesOf(HistoryEntry(channel, 0))},
          {50, BytesOf(Position(channel))},  {53, BytesOf(Position(channel))}};
}

// PTZ

TEST_F(CameraTest, EachPtzOperationSendsItsBytesAndIsAnswered) {
  constexpr struct {
    // Values without a movement of their own must end up as a stop. 0x101 shows that the whole
    // number counts, since its low byte alone would be operation 1.
    uint32_t operation;
    // The rows sit on both edges of each speed band. For movement, 0 and 16 give 08, 17 and 32
    // give 10, 33 and 49 give 1B, 50 and 66 give 28, 67 and 82 give 34, and 83 upwards gives 40.
    uint32_t speed;
    // A diagonal joins two directions: operation 5 has the 04 of operation 3 and the 08 of
    // operation 1, and fills both speed bytes with 28. Operation 3 fills only the fourth byte, and
    // operation 1 only the fifth.
    const char* bytes;
  } kCases[] = {
      {1, 0, "02 00 08 00 08"},   {1, 16, "02 00 08 00 08"},     {2, 17, "02 00 10 00 10"},
      {2, 32, "02 00 10 00 10"},  {3, 33, "02 04 00 1B 00"},     {4, 49, "02 02 00 1B 00"},
      {5, 50, "02 04 08 28 28"},  {6, 66, "02 02 08 28 28"},     {7, 67, "02 04 10 34 34"},
      {7, 82, "02 04 10 34 34"},  {8, 83, "02 02 10 40 40"},     {8, UINT32_MAX, "02 02 10 40 40"},
      {9, 99, "33 00 06 00 00"},  {10, 0, "34 00 06 00 00"},     {12, 50, "36 00 60 00 00"},
      {13, 50, "35 00 60 00 00"}, {18, 24, "33 00 02 00 00"},    {18, 25, "33 00 04 00 00"},
      {18, 49, "33 00 04 00 00"}, {19, 50, "34 00 06 00 00"},    {19, 74, "34 00 06 00 00"},
      {19, 75, "34 00 08 00 00"}, {14, 50, "01 00 00 00 00"},    {0, 50, "01 00 00 00 00"},
      {20, 50, "01 00 00 00 00"}, {0x101, 50, "01 00 00 00 00"}, {UINT32_MAX, 50, "01 00 00 00 00"},
  };
  // The channel travels as a hexadecimal byte counted from 1, so 19 becomes 13 in the expected
  // line.
  Channel channel = OpenOn(kNvr, 19);
  for (const auto& [operation, speed, bytes] : kCases) {
    SCOPED_TRACE(testing::Message() << "operation " << operation << ", speed " << speed);
    ExpectDone(10, Ptz(19, operation, speed));
    // The whole list is compared, so a second request would fail the row. On this recorder even a
    // stop is not followed by a position request.
    EXPECT_EQ(Sent(channel), Lines{PtzLine("13", bytes)});
    EXPECT_EQ(Heard(), Lines{"result 10: 0"});
  }
}

TEST_F(CameraTest, AStopAsksWhereTheCameraStopped) {
  Connect(kSixStreamCamera);
  Channel channel = Open(5);
  // Channel 0 falls to the highest open stream that can steer, here 5. Operation 11 is sent with
  // the bytes of a stop.
  ExpectDone(10, Ptz(0, 11));

  // The stop is for the camera's one channel, but the question carries the number of the stream.
  EXPECT_EQ(Sent(channel),
            (Lines{PtzLine("01", "01 00 00 00 00"), "5D: 05 00 02 00 00 00 00 00 00 00 00 FF"}));
  // The answer comes from the thread that reads the reply and the start event from the one that
  // sent the request, so their order is not fixed.
  EXPECT_THAT(Heard(), UnorderedElementsAre("result 10: 0", "started", "ended"));
}

TEST_F(CameraTest, RepliesAnswerCommandsOldestFirstAndShortOnesNothing) {
  Channel channel = OpenOn(kDvr, 1);
  // Without this the simulated device would answer both commands itself, and neither would still
  // be waiting when the handmade replies arrive.
  m_simulated.back().Ignore(kPtzRequest);
  const Command first = m_device.Start(10, Ptz(1, 1));
  const Command second = m_device.Start(10, Ptz(1, 2));
  // The index counts from 0 and includes the round trip made by Open: packet 0 is that one, 1 and
  // 2 are the two commands. Both must have arrived before the device answers again.
  channel.control->WaitForPacket(kPtzRequest, 2);
  m_simulated.back().Restore(kPtzRequest);

  channel.control->Reply(0x62, Hex("01 00"));
  channel.control->Reply(0x64, Hex("01 00 02 00"));
  Sent(channel);
  // The round trip inside Sent is a preset move, whose own reply must not settle the two older
  // movement commands either.
  EXPECT_THAT(Heard(), IsEmpty());

  // Two replies settle the two commands, and the third finds nothing waiting. It must not produce
  // a result of its own.
  for (int reply = 0; reply < 3; ++reply) channel.control->Reply(0x62, Hex("01 00 02 00"));
  EXPECT_LT(m_device.Await(first).position, m_device.Await(second).position);
  Sent(channel);
  EXPECT_EQ(Heard(), (Lines{"result 10: 0", "result 10: 0"}));
}

// Menu

TEST_F(CameraTest, ARecorderGetsTheMenuKeyAndThenTwoStops) {
  // Keys outside 1 to 8 are sent like key 7, as the rows for 0 and 9 show.
  constexpr struct {
    uint32_t key;
    const char* bytes;
  } kCases[] = {{1, "0C 06"}, {2, "0D 06"}, {3, "0B 06"}, {4, "0A 06"}, {5, "07 00"},
                {6, "06 00"}, {7, "09 00"}, {8, "08 00"}, {0, "09 00"}, {9, "09 00"}};
  const std::string stop = PtzLine("05", "01 00 00 00 00");
  const std::string query = "5D: 05 00 02 00 00 00 00 00 00 00 00 FF";

  Channel channel = OpenOn(kDvr, 5);
  // Counts the position requests of the whole connection, because WaitForPacket takes an index
  // from its start. The second request of the first key has index 1, that of the second key index
  // 3.
  size_t queries = 0;
  for (const auto& [key, bytes] : kCases) {
    SCOPED_TRACE(key);
    const Clock::time_point start = Clock::now();
    ExpectDone(9, MenuKey(5, key));
    queries += 2;
    // Waiting for the second position request also keeps Sent from looking before the stops have
    // gone out, since they may follow the answer to the key. The time includes the pauses between
    // the requests.
    EXPECT_GE(MsBetween(start, channel.control->WaitForPacket(kPositionRequest, queries - 1).time),
              40);
    // The menu request counts channels from 0 and the stop counts them from 1, so channel 5
    // appears as 04 in one and as 05 in the other.
    EXPECT_EQ(Sent(channel), (Lines{std::string("65: 04 00 ") + bytes, stop, query, stop, query}));
    EXPECT_EQ(Heard(), (Lines{"result 9: 0", "started", "started", "ended", "ended"}));
  }
}

TEST_F(CameraTest, ACameraGetsTheMenuKeyInItsOwnForm) {
  // The keys outside 1 to 8 again share the bytes of key 7, which differ from those a recorder
  // gets.
  constexpr struct {
    uint32_t key;
    const char* bytes;
  } kCases[] = {{1, "A0 02"}, {2, "A0 03"}, {3, "A0 04"}, {4, "A0 05"}, {5, "A0 01"},
                {6, "A0 07"}, {7, "05 00"}, {8, "A0 08"}, {0, "05 00"}, {9, "05 00"}};
  Channel channel = OpenOn(kSixStreamCamera, 2);
  m_simulated.back().On(0x35, [](const Packet& request) { request.from->Reply(0x66); });
  for (const auto& [key, bytes] : kCases) {
    SCOPED_TRACE(key);
    ExpectDone(9, MenuKey(0, key));
    // No stops follow, since the host named no channel.
    EXPECT_EQ(Sent(channel), Lines{std::string("35: 00 00 ") + bytes + " 00 00 00 00"});
    EXPECT_EQ(Heard(), Lines{"result 9: 0"});
  }
}

TEST_F(CameraTest, TheMenuFormAndKeySixDependOnTheCameraBehindTheChannel) {
  constexpr const char* kOldKey = "35: 00 00 A0 01 00 00 00 00";
  constexpr const char* kNewKey = "35: 00 00 A0 07 00 00 00 00";
  constexpr const char* kRecorderKey = "65: 00 00 06 00";
  // With a recorder the type of the camera behind the channel decides: 0x8101 with 0x4001 uses the
  // camera's form, but with 0x2001 the recorder's. Among the cameras here, 0x4002 and 0x4015 get
  // the new key six.
  constexpr struct {
    uint16_t model;
    uint16_t cameraType;
    const char* request;
  } kCases[] = {
      {0x4001, 0, kOldKey},      {0x4002, 0, kNewKey},           {0x4011, 0, kOldKey},
      {0x4014, 0, kOldKey},      {0x8101, 0x4001, kOldKey},      {0x8104, 0x4013, kOldKey},
      {0x8102, 0x4015, kNewKey}, {0x8101, 0x2001, kRecorderKey}, {0x2001, 0, kRecorderKey},
  };
  for (const auto& [model, cameraType, request] : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << model << " with " << cameraType);
    Channel channel = OpenOn(model, 1, cameraType);
    // The two stops follow only when the key is answered. Leaving the recorder's request
    // unanswered keeps each row to a single request.
    m_simulated.back().Ignore(0x65);
    EXPECT_EQ(m_device.Start(9, MenuKey(1, 6)).status, 0U);
    EXPECT_EQ(Sent(channel), Lines{request});
    StartOver();
  }
}

// Presets

Bytes PresetList(int channel) {
  // The header holds the count 14 hexadecimal, which is 20, with its low byte first. Twenty
  // entries of 28 bytes make up the 560 bytes behind it.
  Bytes list = Join(BytesOf(ChannelID(channel)), Hex("0000 14000000 00000000"), Bytes(560));
  for (size_t number = 1; number <= 20; ++number) {
    // Entry 3 starts at 20 + 28 * 2 = 76, with its number there and its name, "Preset 03", at 80.
    const size_t entry = 20 + 28 * (number - 1);
    Put32(list, entry, number);
    Put(list, entry + 4,
        TextBytes((number < 10 ? "Preset 0" : "Preset ") + std::to_string(number)));
  }
  return list;
}

TEST_F(CameraTest, AMoveGoesToAPresetAScanOrAnAutopan) {
  Channel channel = OpenOn(kDvr, 2);
  ExpectDone(12, Preset(2, 7));
  // Only the low byte of the number is sent, so 0x108 goes out as 08. The kind chooses the first
  // operation byte: 0F, 26 or 3C.
  ExpectDone(12, Preset(2, 0x108, HPTZ_SCAN));
  ExpectDone(12, Preset(2, 0xF1, HPTZ_AUTOPAN));
  EXPECT_EQ(Sent(channel), (Lines{PtzLine("02", "0F 07 00 00 00"), PtzLine("02", "26 08 00 00 00"),
                                  PtzLine("02", "3C F1 00 00 00")}));
}

TEST_F(CameraTest, TheOtherPresetCommandsAreAnsweredWithTheFixedList) {
  const struct {
    uint32_t cmd;
    // Command 14 is answered without asking the device. Command 16 ignores the number 9 in the
    // block and sends F1 in its place.
    Lines requests;
  } kCases[] = {{13, {PtzLine("03", "3D 09 00 00 00")}},
                {14, {}},
                {15, {PtzLine("03", "65 09 00 00 00")}},
                {16, {PtzLine("03", "65 F1 00 00 00")}}};
  Channel channel = OpenOn(kDvr, 3);
  for (const auto& [cmd, requests] : kCases) {
    SCOPED_TRACE(cmd);
    HptzBlock block = Preset(3, 9);
    // The list has zeros behind the channel ID, so this shows that the padding of the host's block
    // is not copied into the answer.
    block.wPadding = 0xFFFF;
    const Command command = m_device.Start(cmd, block);
    EXPECT_EQ(command.status, 0U);
    EXPECT_EQ(m_device.Await(command).data, PresetList(3));
    EXPECT_EQ(Sent(channel), requests);
    EXPECT_EQ(Heard(), Lines{"result " + std::to_string(cmd) + ": 0"});
  }
}

TEST_F(CameraTest, StoringOrDeletingAScanOrAnAutopanOnlyStopsTheCamera) {
  Channel channel = OpenOn(kDvr, 1);
  // Command 14 is left out because it sends nothing. Three commands with two kinds each make the
  // six stops expected below.
  for (const uint32_t cmd : {13U, 15U, 16U}) {
    for (const uint32_t kind : {HPTZ_SCAN, HPTZ_AUTOPAN}) {
      EXPECT_EQ(m_device.Start(cmd, Preset(1, 9, kind)).status, 0U);
    }
  }
  EXPECT_EQ(Sent(channel), Lines(6, PtzLine("01", "01 00 00 00 00")));
  // These commands return 0 but never deliver a result, so a caller must not wait for one.
  EXPECT_THAT(Heard(), IsEmpty());
}

TEST_F(CameraTest, ADeleteReplyPrefersAWaitingDeleteAll) {
  Channel channel = OpenOn(kDvr, 1);
  CSimulatedDevice& device = m_simulated.back();
  // Only deletes stay unanswered. The other requests, among them the round trips in Sent, still
  // need their replies or the test would hang or fail.
  device.On(kPtzRequest, [&device](const Packet& request) {
    if (request.Data()[2] != 0x65) device.Answer(request);
  });
  // Sent is called for its round trip: once that is done, the handmade reply has been handled and
  // Heard shows all it caused.
  const auto answeredBy = [&](const char* reply) {
    channel.control->Reply(0x62, Hex(reply));
    Sent(channel);
    return Heard();
  };

  m_device.Start(15, Preset(1, 4));
  // A reply that names F1 does not settle the delete of a single preset.
  EXPECT_THAT(answeredBy("01 00 65 F1"), IsEmpty());
  m_device.Start(16, Preset(1, 0));
  // Although the reply names preset 4 and command 15 is older, the waiting 16 takes it. The same
  // reply then settles 15.
  EXPECT_EQ(answeredBy("01 00 65 04"), Lines{"result 16: 0"});
  EXPECT_EQ(answeredBy("01 00 65 04"), Lines{"result 15: 0"});
}

TEST_F(CameraTest, LaterCamerasHaveTheirPresetsDeletedOneByOne) {
  Lines oneByOne;
  for (uint8_t number = 1; number <= 20; ++number) {
    // The number is written in hexadecimal, so the last of the 20 requests carries 14.
    oneByOne.push_back(PtzLine("01", "65 " + ToHex(Bytes{number}) + " 00 00 00"));
  }
  const Lines atOnce = {PtzLine("01", "65 F1 00 00 00")};
  const struct {
    uint16_t model;
    uint16_t cameraType;
    const Lines& requests;
  } kCases[] = {{0x4015, 0, oneByOne},
                {0x4014, 0, atOnce},
                {kNvr, 0x4015, oneByOne},
                {kNvr, 0x4014, atOnce},
                {kNvr, 0x4FFF, atOnce}};

  for (const auto& [model, cameraType, requests] : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << model << " with " << cameraType);
    Channel channel = OpenOn(model, 1, cameraType);
    const Clock::time_point start = Clock::now();
    const Command command = m_device.Start(16, Preset(1, 0));
    if (requests.size() > 1) {
      // Twenty requests have 19 gaps, and 19 * 100 ms is 1900 ms. The clock is read before Await,
      // so the pauses are spent inside Start, on the host's thread.
      EXPECT_GE(MsBetween(start), 1900);
    }
    EXPECT_EQ(command.status, 0U);
    EXPECT_EQ(m_device.Await(command).data, PresetList(1));
    EXPECT_EQ(Sent(channel), requests);
    // Twenty replies still make one result.
    EXPECT_EQ(Heard(), Lines{"result 16: 0"});
    StartOver();
  }
}

// Which session carries a command

TEST_F(CameraTest, ChannelZeroMeansTheHighestOpenStreamOrElseChannelOne) {
  // Channels count from 1, so 0 matches no open channel and each of them is expected to stay
  // silent.
  constexpr int kNone = 0;
  const struct {
    uint16_t model;
    std::vector<int> open;
    int chosen;
  } kCases[] = {
      {0x4016, {2, 6, 5, 7}, 6}, {0x4012, {1, 2, 3}, 2}, {0x4012, {1, 5}, 1}, {0x4012, {3}, kNone},
      {0x4005, {1, 2}, 1},       {kNvr, {1, 2}, 1},      {kDvr, {2}, kNone},
  };
  for (const auto& [model, open, chosen] : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << model << ", expecting " << chosen);
    Connect(model);
    std::vector<Channel> channels;
    for (const int number : open) channels.push_back(Open(number));

    EXPECT_EQ(m_device.Start(10, Ptz(0, 14)).status, chosen == kNone ? 1U : 0U);
    // The reference must not be const, because Sent advances the channel's count of packets seen.
    for (Channel& channel : channels) {
      const Lines stop = {PtzLine("01", "01 00 00 00 00")};
      EXPECT_EQ(Sent(channel), channel.number == chosen ? stop : Lines{}) << channel.number;
    }
    StartOver();
  }
}

TEST_F(CameraTest, WithoutASessionOnlyThePositionCommandsOfANamedChannelAreAnswered) {
  const auto expectRefused = [&](int channel, bool isAnswered) {
    for (auto& [cmd, block] : EveryCommand(channel)) {
      SCOPED_TRACE(testing::Message() << "command " << cmd << " on channel " << channel);
      const Command command = m_device.Start(cmd, block.data());
      EXPECT_EQ(command.status, 1U);
      if (isAnswered && (cmd == 50 || cmd == 53)) {
        // The wait of 0 ms means that the result was delivered before Start returned. It points at
        // the host's own block and not at a copy.
        EXPECT_EQ(m_device.Await(command, 0ms).pData, block.data());
        EXPECT_EQ(Heard(), Lines{"result " + std::to_string(cmd) + ": 2"});
      }
      EXPECT_THAT(Heard(), IsEmpty());
    }
  };

  Channel channel = OpenOn(kNvr, 2);
  expectRefused(0, true);
  expectRefused(64, true);
  expectRefused(65, false);
  // 0x82 has the low bits of channel 2, which is open, and must not be taken for it.
  expectRefused(0x82, false);
  EXPECT_THAT(Sent(channel), IsEmpty());

  StartOver();
  Connect(kSixStreamCamera);
  // On a camera channel 0 names no channel, so even 50 and 53 get no result. On the recorder above
  // it stands for channel 1, and they do.
  expectRefused(0, false);
  expectRefused(3, true);
}

// Commands that fail

TEST_F(CameraTest, ARefusedCommandSendsNothingAndTakesNoLaterAnswer) {
  AreaZoomBlock noWidth = Area(1, 0, 0, 99, 99);
  AreaZoomBlock noHeight = noWidth;
  // The copy was made before this line, so each block lacks just one of the two sizes.
  noWidth.nScreenWidth = 0;
  noHeight.nScreenHeight = 0;
  struct {
    uint32_t cmd;
    Bytes block;
    // An operation or kind that is not supported gives 1025. A bad value in a supported command
    // gives 3, such as preset F1, which would delete all presets; 0x1F1 has the same low byte.
    uint32_t status;
  } cases[] = {
      {10, BytesOf(Ptz(1, 15)), 1025},
      {10, BytesOf(Ptz(1, 16)), 1025},
      {10, BytesOf(Ptz(1, 17)), 1025},
      {12, BytesOf(Preset(1, 1, 1)), 1025},
      {13, BytesOf(Preset(1, 1, 3)), 1025},
      {14, BytesOf(Preset(1, 1, 5)), 1025},
      {15, BytesOf(Preset(1, 1, 0x100)), 1025},
      {16, BytesOf(Preset(2, 1, 1)), 1025},
      {15, BytesOf(Preset(1, 0xF1)), 3},
      {15, BytesOf(Preset(1, 0x1F1)), 3},
      {40, BytesOf(noWidth), 3},
      {40, BytesOf(noHeight), 3},
  };
  Channel channel = OpenOn(kDvr, 1);
  for (auto& [cmd, block, status] : cases) {
    EXPECT_EQ(m_device.Start(cmd, block.data()).status, status) << cmd << ": " << ToHex(block);
  }
  for (const CameraCommand& command : EveryCommand(1)) {
    EXPECT_EQ(m_device.Start(command.cmd).status, 3U) << command.cmd << " without a block";
  }
  EXPECT_THAT(Sent(channel), IsEmpty());
  EXPECT_THAT(Heard(), IsEmpty());

  // If a refused command were still waiting, it would be the oldest and take the reply meant for
  // one of these.
  for (auto& [cmd, block] : EveryCommand(1)) {
    EXPECT_EQ(m_device.Await(m_device.Start(cmd, block.data())).status, 0U) << cmd;
  }
}

TEST_F(CameraTest, ACommandThatCouldNotBeSentSaysSoAndTakesNoLaterAnswer) {
  CSimulatedDevice& device = Connect(kDvr);
  // No session exists yet, so these fail as well and must leave nothing behind for later replies.
  for (auto& [cmd, block] : EveryCommand(1)) m_device.Start(cmd, block.data());

  // Now there is a session, which is not logged in yet.
  device.Ignore(0x71);
  // The open is only started here, because it cannot finish while the login is left unanswered.
  const Command open = m_device.Start(6, OpenRequest(STREAM_LIVE, 1, MediaID(1)));
  const Packet login = device.WaitForLiveControl(0).WaitForPacket(0x71);
  // Drops the results of the first attempts, so that Heard and the count at the end see only what
  // follows.
  m_host.Clear();
  std::map<uint32_t, uint32_t> statuses;
  for (auto& [cmd, block] : EveryCommand(1))
    statuses[cmd] = m_device.Start(cmd, block.data()).status;

  // The list needs no device, and the moves that failed have left the history empty.
  const std::map<uint32_t, uint32_t> expected = {{9, 22},  {10, 22}, {12, 22}, {13, 22},
                                                 {14, 0},  {15, 22}, {16, 22}, {40, 22},
                                                 {41, 22}, {42, 3},  {50, 22}, {53, 9}};
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(Heard(), (Lines{"result 14: 0", "result 42: 3"}));

  // Answering the packet kept from above completes the login, after which the same commands must
  // succeed on this session.
  device.Answer(login);
  m_device.Await(open);
  for (auto& [cmd, block] : EveryCommand(1)) {
    EXPECT_EQ(m_device.Await(m_device.Start(cmd, block.data())).status, 0U) << cmd;
  }
  // One result belongs to the open and one to each command. A late answer to a command that failed
  // would raise the count.
  EXPECT_EQ(m_host.Count(IsResult()), 1 + EveryCommand(1).size());
}

// A close of the channel at the same time

class CameraCloseTest : public LiveChannelTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(LowAndHighSlot, CameraCloseTest, testing::Values(1, 64));

TEST_P(CameraCloseTest, SteeringWhileTheChannelOpensAndClosesIsSafe) {
  const int number = GetParam();
  Connect(kNvr);
  std::vector<CameraCommand> commands = EveryCommand(number);
  // 40 and 50 pause between their requests, which would hold up the steering loop.
  std::erase_if(commands, [](const auto& each) { return each.cmd == 40 || each.cmd == 50; });

  // Only the steering thread touches this list while it runs. The end of the block below stops and
  // joins that thread, so the list can be read afterwards without a lock.
  std::vector<Command> started;
  {
    const std::jthread steering([&](const std::stop_token& stop) {
      while (!stop.stop_requested() && started.size() < 20000) {
        CameraCommand& next = commands[started.size() % commands.size()];
        started.push_back(m_device.Start(next.cmd, next.block.data()));
        std::this_thread::sleep_for(1ms);
      }
    });
    for (int round = 0; round < 10; ++round) {
      // Open would clear the host's history, and the check for double answers below needs all of
      // it.
      m_device.OpenLive(number, MediaID(number));
      // Waits for one more answer to command 10 than there is now, so that each round has steering
      // under way before the close.
      m_host.WaitFor(IsResult(10), m_host.Count(IsResult(10)));
      m_device.CloseLive(number, MediaID(number));
    }
  }

  std::map<uint32_t, int> answers;
  for (const Record& result : m_host.History(IsResult())) ++answers[result.reqID];
  for (const Command& command : started) {
    ASSERT_THAT(command.status, AnyOf(0U, 1U, 3U, 5U, 9U, 22U));
    // A command may lose its answer to the close, but must not be answered twice.
    ASSERT_LE(answers[command.reqID], 1);
  }
}

TEST_P(CameraCloseTest, ACommandThatPausesFailsWhenItsChannelHasGone) {
  const int number = GetParam();
  // The camera type makes command 16 delete the presets one by one, which gives it pauses in which
  // the channel can close.
  Connect({.objects = {.model = kNvr, .cameraType = kSixStreamCamera}});
  for (auto& [cmd, block] : EveryCommand(number)) {
    if (cmd != 16 && cmd != 40 && cmd != 50) continue;
    SCOPED_TRACE(cmd);
    const Channel channel = Open(number);
    const uint8_t code = cmd == 16 ? kPtzRequest : kPositionRequest;
    // Open has already sent a round trip with the same code as the deletes, so the packets are
    // counted from here.
    const size_t before = channel.control->Packets(code).size();

    // Start blocks during its pauses, so it needs a thread of its own while this one closes the
    // channel. The block belongs to the outer list and outlives the call.
    std::future<Command> command =
        std::async(std::launch::async,
                   [this, cmd = cmd, data = block.data()] { return m_device.Start(cmd, data); });
    channel.control->WaitForPacket(code, before);
    m_device.CloseLive(number, MediaID(number));
    const uint32_t status = command.get().status;

    // A slow machine may let the command finish first, but then its last request has gone out.
    channel.control->WaitForClose();
    // A complete command 16 has sent 20 deletes, and a complete 40 or 50 two position requests.
    // Status 0 is right only with the full number.
    const bool isComplete = channel.control->Packets(code).size() == before + (cmd == 16 ? 20 : 2);
    EXPECT_EQ(status == 0, isComplete) << status;
  }
}

TEST_P(CameraCloseTest, TheHostMayCloseTheChannelFromInsideAnAnswerOrAnEvent) {
  const int number = GetParam();
  Connect(kNvr);
  struct {
    uint32_t cmd;
    Bytes block;
    Filter trigger;
  } cases[] = {
      {9, BytesOf(MenuKey(number, 1)), IsResult(9)},  // The session's thread has stops to send.
      {14, BytesOf(Preset(number, 1)), IsResult(14)},
      {50, BytesOf(Position(number)), IsEvent(113)},  // The host's thread has a move to send.
      {53, BytesOf(Position(number)), IsResult(53)},
  };
  for (auto& [cmd, block, trigger] : cases) {
    SCOPED_TRACE(cmd);
    const Channel channel = Open(number);
    // The close is only started inside the callback and awaited outside it, since the callback
    // runs on a thread that still has work to do for the command.
    const auto hook = m_host.InsideFirst(trigger, [&](const Record&) {
      m_device.Start(6, CloseRequest(STREAM_LIVE, number, MediaID(number)));
    });
    m_device.Start(cmd, block.data());
    // Open cleared the history, so the first result of command 6 is that of the close and not of
    // the open.
    EXPECT_EQ(m_host.WaitFor(IsResult(6)).status, 0U);
    channel.control->WaitForClose();
  }
}

}  // namespace
}  // namespace karu::test
