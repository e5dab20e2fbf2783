// A live channel, from its open to its close.
#include <gmock/gmock.h>

#include <ctime>
#include <thread>

#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t kID = 77;
constexpr uint32_t kOtherID = 78;
// A video record without a picture. A stream delivers one before its first picture, and one in
// place of a picture while its channel has no video.
const std::string kLoss = "video 77: 0 bytes";

// Channels count from 0 in a recorder's frames and from 1 in a request, so the default belongs to
// a stream opened as channel 1.
Frame Picture(size_t size, uint8_t channel = 0) {
  return {.channel = channel, .data = Pattern(size)};
}

// The library drops the first 22 bytes of a sound frame, so Sound(5) arrives as "audio 77: 5
// bytes".
Frame Sound(size_t size) { return {.kind = Frame::kAudio, .data = Pattern(22 + size)}; }

Bytes Wire(const Frame& frame) { return MediaPackets(0x12, FrameBytes(frame)); }

// A stream has two partner connections, one for control and one for media, and the tests go from
// one to the other. IsVideo also matches the empty record of a loss, IsPicture does not.
class LiveTest : public PluginTest {
 protected:
  /// The media connection of a stream that has sent its first record. The history is empty.
  CConnection& Open(int channel = 1, uint32_t mediaID = kID) {
    // Lets the wait below pass over the connections of earlier streams, which stay in the device's
    // list after they have closed.
    const size_t earlier = Device().Connections(Port::kMedia, Role::kLive).size();
    m_host.Clear();
    m_device.OpenLive(channel, mediaID);
    m_host.WaitFor(IsVideo(mediaID));
    m_host.Clear();
    return Device().WaitForMedia(Role::kLive, earlier);
  }

  Command StartOpen(int channel = 1, uint32_t mediaID = kID) {
    return m_device.Start(6, OpenRequest(STREAM_LIVE, channel, mediaID));
  }
  Command StartClose(int channel = 1, uint32_t mediaID = kID) {
    return m_device.Start(6, CloseRequest(STREAM_LIVE, channel, mediaID));
  }

  /// The history, once it is this long.
  Lines Heard(size_t count) {
    m_host.WaitForAll({}, count);
    return m_host.Describe();
  }

  // Counts the pictures first and waits for one more, so it may be repeated on one stream. The
  // size of 321 bytes marks these pictures in later histories.
  void ExpectStreams(CConnection& media, uint32_t mediaID = kID) {
    const size_t earlier = m_host.Count(IsPicture(mediaID));
    media.SendFrame(Picture(321, static_cast<uint8_t>(media.Channel())));
    EXPECT_EQ(m_host.WaitFor(IsPicture(mediaID), earlier).payload, Pattern(321));
  }

  /// Returns when the library has handled all that was sent on a control connection.
  void Settle(CConnection& control) {
    // A connection's packets are handled in order, so when the line for this unknown code appears,
    // whatever was sent before it has been dealt with. The count lets Settle be called more than
    // once.
    const std::string line = "[KARU Res] Live Unknown Response (0x6C)\r\n";
    const size_t earlier = m_log.Count(line);
    control.Reply(0x6C);
    m_log.WaitFor(line, earlier + 1);
  }

  CSimulatedDevice& Device() { return m_simulated.back(); }
};

TEST_F(LiveTest, OpensAndCloses) {
  CSimulatedDevice& device = Connect(kDvr);
  const auto before = static_cast<uint32_t>(std::time(nullptr));
  const Record opened = m_device.Await(StartOpen(19));
  EXPECT_EQ(opened.data, BytesOf(OpenRequest(STREAM_LIVE, 19, kID)));
  EXPECT_EQ(opened.deviceID, kDeviceID);

  const Bytes loss = m_host.WaitFor(IsVideo(kID)).data;
  // The time at offset 256 is copied from the record itself, so that this comparison covers the
  // other bytes; the next check bounds it. 28010000 is 0x128, or 296, the length of this header:
  // 24 + 36 + 4 + 192 + 4 + 36.
  EXPECT_EQ(loss, Join(Hex("'PLMQVH' 0000 02000000 00000000 28010000 01000000"), Bytes(36),
                       Hex("01000000"), Bytes(192), Slice(loss, 256, 4), Bytes(36)));
  // Unsigned, so a time before the start fails as well: one second early gives 4294967295.
  EXPECT_LE(Get32(loss, 256) - before, 60U);

  CConnection& control = device.WaitForLiveControl(18);
  CConnection& media = device.WaitForLiveMedia(18);
  const Command close = StartClose(19);
  EXPECT_EQ(close.status, 0U);
  EXPECT_EQ(m_host.Describe(), (Lines{"result 6: 0", kLoss, "result 6: 0"}));
  EXPECT_EQ(m_device.Await(close).data, BytesOf(CloseRequest(STREAM_LIVE, 19, kID)));

  control.WaitForClose();
  media.WaitForClose();
  EXPECT_EQ(control.Codes(), Hex("71"));
  EXPECT_EQ(control.Packets()[0].bytes,
            Hex("'KXMT' 12 22 0C00 19 71 00 00 1400 00 01 'secret' 0000 'admin' 000000"));
  EXPECT_EQ(media.Codes(), Hex("11"));
  EXPECT_EQ(media.Packets()[0].bytes, Hex("'KXMT' 12 32 0C00 18 11 00 92"));
  for (const char* line : {"[KARU Cmd] Media Request Live Open [127.0.0.1 / CH:19]\n",
                           "[KARU] Open OK\r\n", "[KARU Live-Receive] Login Success!\r\n",
                           "[KARU Login] Media Live Login Ready! [127.0.0.1]\n",
                           "[KARU Cmd] Media Request Live Close.\r\n",
                           "[KARU Disconnect] LiveSession Disconnected!\r\n"}) {
    EXPECT_EQ(m_log.Count(line), 1U) << line;
  }
}

TEST_F(LiveTest, FramesArriveByteForByteHoweverTheyAreCut) {
  // The channel in the frame is one less than the requested one for the recorders, but 0 for the
  // camera, whose channels are its streams. The payload sets how finely MediaPackets splits a
  // frame.
  const struct {
    uint16_t model;
    int channel;
    uint8_t channelInFrame;
    size_t payload;
    uint32_t behindSent;  // The zone and the daylight hour, for a model that sends local time.
    uint32_t width;
    uint32_t height;
    uint8_t rateCode;
  } kCases[] = {
      {kSixStreamCamera, 4, 0, 1400, 0, 1280, 720, 15},
      {kDvr, 16, 15, 1400, 0, 1280, 720, 19},
      {kDvr8011, 2, 1, 0x20000, 7200, 1280, 720, 19},
      {kNvr, 64, 63, 500, 0, 1280, 720, 19},
  };
  // A second in July 2011, when Central Europe is two hours ahead of UTC: one for the zone and one
  // for daylight time, hence the 7200 of kDvr8011.
  constexpr uint32_t kSummer = 1310000000;
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.model);
    Connect({.objects = {.model = each.model, .zone = kCentralEurope}});
    CConnection& media = Open(each.channel);
    qavDeviceInfo info{};
    m_device->GetDeviceInfo(&info);
    ASSERT_EQ(info.tzi.Bias, -60);

    const auto wire = [&](uint8_t kind, uint32_t tick, uint32_t second, size_t size) {
      const Frame frame{.channel = each.channelInFrame,
                        .kind = kind,
                        .codec = 12,
                        .byte16 = 19,
                        .second = second,
                        .tick = tick,
                        .data = Pattern(size, tick)};
      return MediaPackets(0x12, FrameBytes(frame), each.payload);
    };
    // Cuts of five bytes go through the packet headers themselves, while one of 7001 can hold the
    // end of a frame and the start of the next.
    media.SendInCuts(wire(Frame::kVideo, 1, kSummer, 30), 5);
    media.SendInCuts(
        Join(wire(Frame::kVideo, 2, kSummer, 200'000), wire(Frame::kAudio, 9, kSummer, 342),
             wire(Frame::kVideo, 3, kSummer + 1, 1)),
        7001);
    ASSERT_EQ(Heard(4), (Lines{"video 77: 30 bytes", "video 77: 200000 bytes",
                               "audio 77: 320 bytes", "video 77: 1 bytes"}));

    // Starts from the fixed parts and overwrites the variable ones at their offsets. The time at
    // 256 is the one sent less behindSent, for kDvr8011 1310000000 - 7200 = 1309992800.
    const auto expectVideo = [&](const Record& got, uint32_t tick, uint32_t ms, uint32_t second) {
      Bytes header = Join(Hex("'PLMQVH' 0000 02000000 00000000 28010000 01000000 00000000 40"),
                          Bytes(55), BytesOf(info.tzi), Bytes(40));
      Put32(header, 32, tick);
      Put32(header, 36, ms);
      Put32(header, 40, got.payload.size());
      Put(header, 44, Bytes{1, 0, 0, 0, each.rateCode, 1, 0, 0, 25});
      Put32(header, 76, each.width);
      Put32(header, 80, each.height);
      Put32(header, 256, second - each.behindSent);
      EXPECT_EQ(ToHex(got.data), ToHex(header));
      EXPECT_TRUE(got.payload == Pattern(got.payload.size(), tick));
    };
    const std::vector<Record> records = m_host.History();
    // The milliseconds run from the first picture: 0, then 40 for the next one in the same second,
    // then 1000 once the second has moved on, although the tick rose by one both times.
    expectVideo(records[0], 1, 0, kSummer);
    expectVideo(records[1], 2, 40, kSummer);
    expectVideo(records[3], 3, 1000, kSummer + 1);
    // D8000000 is 216, this header's length, and 40010000 is 320, the sound without its first 22
    // bytes.
    EXPECT_EQ(records[2].data, Join(Hex("'PLMQAH' 0000 02000000 00000000 D8000000 01000000"
                                        "00000000 00001000 28000000 40010000"),
                                    BytesOf(info.tzi), Bytes(4)));
    EXPECT_EQ(records[2].payload, Slice(Pattern(342, 9), 22, 320));
    StartOver();
  }
}

TEST_F(LiveTest, BadFramesAreLoggedAndTheStreamGoesOn) {
  for (const auto& [model, name] : {std::pair{kNvr, "Mpeg4"}, {kDvr8011, "H264"}}) {
    Connect(model);
    CConnection& media = Open();
    m_log.Clear();
    Bytes notMedia = Wire(Picture(10));
    // Byte 8 comes just before the packet's code; the library's own logins carry 0x19 there on
    // control and 0x18 on media connections. With 0x10 the packet is logged as an unknown control
    // packet.
    notMedia[8] = 0x10;
    // The rest of this frame would pass for a whole one.
    const Bytes broken = Join(MediaPacket(0x13, Pattern(10), false), Wire(Picture(11)));
    // In order: good, wrong kind of packet, broken, wrong channel, impossible size, good. The
    // claimed size lies 16 below 2^32, so adding 16 to it in 32 bits gives 0. The last picture
    // shows that the same connection has survived the bad ones.
    media.Send(Join(Wire(Picture(1)), notMedia, broken, Wire(Picture(12, 1)),
                    Wire({.claimedSize = 0xFFFFFFF0}), Wire(Picture(2))));

    EXPECT_EQ(Heard(2), (Lines{"video 77: 1 bytes", "video 77: 2 bytes"}));
    m_log.WaitFor(std::string("[KARU Error - ") + name +
                      "] Error OnReceive in Media Session! [127.0.0.1, 1]\n",
                  2);
    m_log.WaitFor("[KARU] Unknown Control Packet in Media Session!\n");
    StartOver();
  }
}

TEST_F(LiveTest, ACameraIsToldItsStreamsProfileAtTheFirstFrame) {
  const struct {
    uint16_t model;
    std::vector<const char*> profiles;  // By stream.
  } kCases[] = {
      {0x4015, {"FF00", "FF02", "FF03", "0200", "0202", "0203"}},
      {0x4014, {"FFFF", "02FF"}},
      {kOldCamera, {nullptr}},
      {kDvr, {nullptr}},
  };
  for (const auto& each : kCases) {
    Connect(each.model);
    uint8_t stream = 0;
    for (const char* profile : each.profiles) {
      SCOPED_TRACE(testing::Message() << each.model << ", stream " << int{stream});
      CConnection& media = Open(stream + 1);
      CConnection& control = media.WaitForPartner();
      // The command 0x51 must be absent before the first frame and, although two frames follow, be
      // sent once; the list of codes at the end proves both for this stream.
      EXPECT_THAT(control.Packets(0x51), IsEmpty());
      ExpectStreams(media);
      ExpectStreams(media);
      if (profile != nullptr) {
        EXPECT_EQ(control.WaitForPacket(0x51).bytes,
                  Join(Hex("'KXMT' 00 30 0C00 19 51 00"), Bytes{control.SessionByte()},
                       Hex("0A00 01 00"), Hex(profile), Hex("FFFFFF 00")));
      }
      // Closes the channel opened above and moves on in one step: with stream 0, channel 1 is
      // closed and stream becomes 1.
      m_device.CloseLive(++stream, kID);
      control.WaitForClose();
      EXPECT_EQ(control.Codes(), Hex(profile != nullptr ? "71 51" : "71"));
    }
    StartOver();
  }
}

TEST_F(LiveTest, ANetworkRecorderIsAskedWhichCameraIsBehindTheChannel) {
  Connect({.objects = {.model = kNvr, .cameraType = 0x4015}});
  // Set after Connect, so the connect itself is answered as usual and the stream's own question
  // stays open until Answer.
  Device().Ignore(0x73);
  CConnection& media = Open();
  CConnection& control = media.WaitForPartner();
  const Packet request = control.WaitForPacket(0x73);
  // Control and media are two connections with no order between them. Settle makes sure that a
  // reply on the one has been handled before the frame goes out on the other. Offset 48 holds the
  // rate code.
  const auto rateCode = [&] {
    Settle(control);
    m_host.Clear();
    media.SendFrame({.fps = 20, .byte16 = 26, .data = Pattern(1)});
    return m_host.WaitFor(IsPicture(kID)).data.at(48);
  };
  // Until the camera is known, byte16 passes through as it is. After the answer the same frame
  // gives 12, and a later 0x74 of zeroes does not undo that.
  EXPECT_EQ(rateCode(), 26);
  Device().Answer(request);
  EXPECT_EQ(rateCode(), 12);
  control.Reply(0x74, Bytes(297));
  EXPECT_EQ(rateCode(), 12);
}

TEST_F(LiveTest, VideoLossReplacesPicturesAndSilencesTheSound) {
  CConnection& events = Connect(kDvr).WaitForControl(Role::kEvents);
  CConnection& other = Open(2, kOtherID);
  CConnection& media = Open();
  const Filter isMedia = [](const Record& record) { return record.kind >= Record::kVideo; };

  events.SendEvent({.type = DeviceEvent::kVideoLoss, .state = 1});
  m_host.WaitFor(IsVideo(kID));
  media.Send(Join(Wire(Sound(5)), Wire(Picture(6))));
  // The index 1 means the second video record: the first announces the loss, this one stands for
  // the picture that was sent. The sound leaves no record.
  EXPECT_EQ(m_host.WaitFor(IsVideo(kID), 1).As<VideoFrameRecord>().nVideoLoss, 1U);
  ExpectStreams(other, kOtherID);
  // A second viewer hears of the loss under its own id.
  m_device.OpenLive(1, 99);
  EXPECT_EQ(m_host.Describe(isMedia),
            (Lines{kLoss, kLoss, "video 78: 321 bytes", "video 99: 0 bytes"}));

  // The notice of the first event must be in before the history is cleared, or it would be counted
  // among the two awaited below.
  m_host.WaitFor(IsEvent(104));
  m_host.Clear();
  // The second event shows that the first has had all its effects.
  events.SendEvent({.type = DeviceEvent::kVideoLoss, .state = 2});
  events.SendEvent({.type = DeviceEvent::kVideoLoss, .state = 2, .channel = 3});
  m_host.WaitFor(IsEvent(104), 1);
  media.Send(Join(Wire(Sound(5)), Wire(Picture(6))));
  m_host.WaitFor(IsPicture(kID));
  EXPECT_EQ(m_host.Describe(isMedia), (Lines{"audio 77: 5 bytes", "video 77: 6 bytes"}));
}

TEST_F(LiveTest, RequestsThatCannotStart) {
  MediaRequest early = OpenRequest(STREAM_LIVE, 1, kID);
  // Before a connect the request is refused with 5, and the sink hears of it during the call, on
  // the caller's thread and with the caller's own block.
  EXPECT_EQ(m_device.Start(6, &early).status, 5U);
  ASSERT_EQ(m_host.Describe(), Lines{"result 6: 5"});
  EXPECT_EQ(m_host.History()[0].pData, &early);
  EXPECT_EQ(m_host.History()[0].thread, std::this_thread::get_id());

  Connect(kDvr);
  // Channels run from 1 to 64. These refusals, with 3, reach the caller as a status but not the
  // sink, and the close without a stream below succeeds just as silently.
  for (const MediaRequest& request : {
           OpenRequest(STREAM_LIVE, 0, kID),
           OpenRequest(STREAM_LIVE, 65, kID),
           CloseRequest(STREAM_LIVE, 65, kID),
           MediaRequest{.nOperation = 2, .nStreamKind = 1, .bChannel = 1, .nMediaID = kID},
           MediaRequest{.nOperation = 0, .nStreamKind = 3, .bChannel = 1, .nMediaID = kID},
       }) {
    EXPECT_EQ(m_device.Start(6, request).status, 3U);
  }
  EXPECT_EQ(StartClose().status, 0U);
  EXPECT_THAT(m_host.Describe(), IsEmpty());

  // None of them is left behind to take the answers to these.
  Open();
  m_device.CloseLive(1, kID);
}

TEST_F(LiveTest, ARefusedLoginAnswersTheOpenAndTheNextOpenStartsAfresh) {
  CSimulatedDevice& device = Connect(kDvr);
  const auto answerWith = [&](uint8_t answer) {
    device.Change([=](DeviceSettings& settings) { settings.loginAnswers[Role::kLive] = answer; });
  };
  // The answer is matched as a whole, not as flags: 3 combines the bits of 1 and 2, yet gives 1
  // rather than 21 or 33.
  for (const auto& [answer, status] :
       {std::pair<uint8_t, uint32_t>{1, 21}, {2, 33}, {4, 34}, {8, 35}, {3, 1}, {0xFF, 1}}) {
    answerWith(answer);
    const Record result = m_device.Await(StartOpen());
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.data, BytesOf(OpenRequest(STREAM_LIVE, 1, kID)));
  }
  EXPECT_EQ(m_host.Count(), 6U);
  EXPECT_THAT(device.Connections(Port::kMedia, Role::kLive), IsEmpty());
  answerWith(0);
  ExpectStreams(Open());
  m_log.WaitFor("[KARU] Killed Live Session! (Before Making)\n", 6);
}

TEST_F(LiveTest, ARefusedMediaConnectionIsNotTriedAgainAndItsOpenDoesNotLinger) {
  CSimulatedDevice& device = Connect(kDvr, true);
  device.Admit(Port::kMedia, CSimulatedDevice::Admission::kRefuse);
  const Command unanswered = StartOpen();
  m_log.WaitFor("[KARU Error] Media Socket Connect Error! [127.0.0.1]\n");
  device.Admit(Port::kMedia, CSimulatedDevice::Admission::kAccept);
  // Longer than the five seconds after which a lost media connection is made again, and the device
  // accepts by now, so a second try would show.
  std::this_thread::sleep_for(6s);
  EXPECT_THAT(m_host.Describe(), IsEmpty());

  m_device.CloseLive(1, kID);
  m_device.OpenLive(1, kID);
  EXPECT_EQ(m_host.Count(IsAnswerTo(unanswered.reqID)), 0U);
}

TEST_F(LiveTest, ACloseCutsAnOpenShortAndLeavesNeitherCommandBehind) {
  CSimulatedDevice& device = Connect(kDvr);
  // The login stays unanswered, which holds the open at its first step until the close comes.
  device.Ignore(0x71);
  StartOpen();
  CConnection& control = device.WaitForLiveControl(0);
  EXPECT_EQ(StartClose().status, 0U);
  control.WaitForClose();
  EXPECT_THAT(m_host.Describe(), IsEmpty());

  device.Restore(0x71);
  Open();
  m_device.CloseLive(1, kID);
}

TEST_F(LiveTest, ARepeatedOpenLeavesAHealthyStreamAlone) {
  Connect(kDvr);
  // This first stream is closed again, but its connection stays in the device's list, hence the
  // count of 2 at the end; a third would mean that the repeated open had connected.
  Open();
  m_device.CloseLive(1, kID);
  CConnection& media = Open();

  const Command again = StartOpen(1, kOtherID);
  EXPECT_EQ(m_host.Describe(IsAnswerTo(again.reqID)), Lines{"result 6: 0"});
  ExpectStreams(media, kID);
  EXPECT_EQ(m_host.Count(), 2U);
  EXPECT_EQ(Device().Connections(Port::kControl, Role::kLive).size(), 2U);
}

TEST_F(LiveTest, AMediaConnectionThatEndsIsMadeAgainAfterFiveSeconds) {
  CSimulatedDevice& device = Connect(kSixStreamCamera);
  CConnection* const lost[] = {&Open(1, 1), &Open(2, 2), &Open(3, 3)};
  CConnection& quiet = Open(4, 4);
  for (uint32_t i = 0; i < 3; ++i) {
    // The half frame must not become the start of the next connection's first one.
    lost[i]->Send(Join(Wire(Picture(1)), MediaPacket(0x12, Pattern(100), false)));
    m_host.WaitFor(IsPicture(i + 1));
  }
  m_host.Clear();
  const Clock::time_point start = Clock::now();
  lost[0]->Close();
  lost[1]->Reset();
  // The text is 12 bytes long, the ReceivedSize in the log line; MediaFrameSize is the 100 of the
  // half frame, and CH:2 is the channel opened as 3.
  lost[2]->Send(TextBytes("not a packet"));
  lost[2]->WaitForClose();
  m_log.WaitFor(
      "[KARU Error] Invalid Packet Header! Try to Reconnect! (MediaSession CH:2) [127.0.0.1], "
      "MediaFrameSize:100, ReceivedSize:12\n");

  for (uint32_t id = 1; id <= 3; ++id) {
    CConnection& media = device.WaitForLiveMedia(static_cast<int>(id) - 1, 1);
    EXPECT_GE(MsBetween(start, media.WaitForPacket(0x11).time), 4900);
    ExpectStreams(media, id);
    const std::vector<Record> records =
        m_host.History([=](const Record& record) { return record.mediaID == id; });
    // An event, an empty record and a picture, in that order. The 12 bytes from offset 20 are
    // copied from the event itself, so the first comparison does not check them; the next one
    // checks six of them.
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0].data, Join(Hex("01000000 00000000"), BytesOf(id), Hex("01000000 01000000"),
                                    Slice(records[0].data, 20, 12)));
    EXPECT_EQ(Slice(records[0].data, 21, 6), Hex("021122334455"));
    EXPECT_EQ(records[1].As<VideoFrameRecord>().nVideoLoss, 1U);
    // The control connection has stayed, and the profile is sent on it a second time, at the first
    // frame of the new media connection.
    media.WaitForPartner().WaitForPacket(0x51, 1);
  }
  // This stream got no frame for the whole time and is still on its first connection, unlike that
  // of a network recorder in the next test.
  ExpectStreams(quiet, 4);
}

TEST_F(LiveTest, ANetworkRecorderThatSendsNothingIsConnectedAnew) {
  Connect(kNvr);
  const Clock::time_point start = Clock::now();
  Open().WaitForClose();
  EXPECT_GE(MsBetween(start), 4900);
  m_log.WaitFor("[KARU Network] NVR Media Session Doesn't Send Media! Try to Reconnect!\n");
  ExpectStreams(Device().WaitForLiveMedia(0, 1));
}

TEST_F(LiveTest, ALostControlConnectionComesBackWithANewMediaConnection) {
  CSimulatedDevice& device = Connect(kDvr, true);
  CConnection& media = Open();
  media.WaitForPartner().Reset();
  const auto closed = m_host.WaitFor(IsMediaEvent(2, kID)).As<midEvent>();
  EXPECT_EQ(closed.nStreamKind, 1U);
  EXPECT_EQ(closed.nValue, 1);
  // The old media connection goes on delivering until the new one has taken its place.
  ExpectStreams(media);

  CConnection& next = device.WaitForLiveMedia(0, 1);
  media.WaitForClose();
  ExpectStreams(next);
  EXPECT_EQ(m_host.Describe(),
            (Lines{"event 105", "video 77: 321 bytes", "event 105", kLoss, "video 77: 321 bytes"}));
  EXPECT_EQ(m_host.Count(IsMediaEvent(1, kID)), 1U);
  m_device.CloseLive(1, kID);
}

TEST_F(LiveTest, OnlyAWholeLogoutEndsTheSessionAndThenForGood) {
  Connect(kDvr, true);
  CConnection& media = Open();
  CConnection& control = media.WaitForPartner();
  // A logout is 0x76 with two bytes. With one byte it must not end the session, nor may the other
  // codes here. Settle then proves that they were handled, since silence alone would not.
  for (const uint8_t code : Bytes{0x52, 0x64, 0x76}) control.Reply(code, Hex("02"));
  control.SendEvent({});
  Settle(control);
  EXPECT_THAT(m_host.Describe(), IsEmpty());
  EXPECT_TRUE(m_log.Contains("[KARU Res] Video Profile Setting OK\n"));

  control.Reply(0x76, Hex("0200"));
  m_host.WaitFor(IsMediaEvent(2, kID));
  EXPECT_TRUE(m_log.Contains("[KARU Receive] Logout by Device!\r\n"));
  // Although auto-reconnect is on, the stream comes back because the host opens it again. Open
  // passes over the old media connection, which has to close.
  ExpectStreams(Open());
  media.WaitForClose();
}

TEST_F(LiveTest, ADisconnectClosesEveryStreamBeforeItsAnswer) {
  CSimulatedDevice& device = Connect(kNvr);
  Open(1, kID);
  Open(64, kOtherID);
  m_device.Disconnect();
  EXPECT_EQ(m_host.Count(IsMediaEvent(2, kID)), 1U);
  EXPECT_EQ(m_host.Count(IsMediaEvent(2, kOtherID)), 1U);
  EXPECT_EQ(m_host.History().back().kind, Record::kResult);
  EXPECT_TRUE(Eventually([&] { return device.OpenConnections() == 0; }));
}

TEST_F(LiveTest, AStreamMayBeClosedFromInsideItsOwnCalls) {
  // Pairs the record from whose sink call the close is made with the history that must result.
  // Whatever the device sent after that record is dropped, and the answer to the close comes last.
  const std::pair<Filter, Lines> kCases[] = {
      {IsResult(6), {"result 6: 0", "result 6: 0"}},
      {IsVideo(kID), {"result 6: 0", kLoss, "result 6: 0"}},
      {IsPicture(kID), {"result 6: 0", kLoss, "video 77: 1 bytes", "result 6: 0"}},
      {IsAudio(kID),
       {"result 6: 0", kLoss, "video 77: 1 bytes", "audio 77: 2 bytes", "result 6: 0"}},
  };
  for (const auto& [inside, heard] : kCases) {
    CSimulatedDevice& device = Connect(kDvr);
    device.On(0x11, [](const Packet& request) {
      request.from->Send(Join(Wire(Picture(1)), Wire(Sound(2)), Wire(Picture(3)), Wire(Sound(4))));
    });
    CLatch closed(1);
    const auto hook = m_host.InsideFirst(inside, [&](const Record&) {
      EXPECT_EQ(StartClose().status, 0U);
      closed.CountDown();
    });
    StartOpen();
    closed.Wait();
    EXPECT_TRUE(Eventually([&] { return device.OpenConnections() == 1; }));
    // Waits for the stream's thread, and so for whatever it might still deliver.
    m_device->Remove();
    EXPECT_EQ(m_host.Describe(), heard);
    // StartOver calls Remove on m_device, and the old one has already been removed.
    m_device = CHostDevice(m_library, m_host, kDeviceID);
    StartOver();
  }
}

TEST_F(LiveTest, ACloseWaitsForTheRecordUnderWayAndNoneFollows) {
  // A picture comes on the stream's thread, the notice of a video loss on the device's.
  for (const bool isPicture : {true, false}) {
    CConnection& events = Connect(kDvr).WaitForControl(Role::kEvents);
    CConnection& media = Open();
    // The hook waits for "Live Close" in the log, and the line of an earlier round would let it go
    // too soon.
    m_log.Clear();
    std::atomic<bool> returned = false;
    size_t delivered = 0;
    {
      // Holds the record until the close has begun on the main thread, and 200 ms more. A close
      // that did not wait would return with the flag still unset.
      const auto hook = m_host.InsideFirst(IsVideo(kID), [&](const Record&) {
        EXPECT_TRUE(Eventually([&] { return m_log.Contains("Live Close"); }));
        std::this_thread::sleep_for(200ms);
        returned = true;
      });
      if (isPicture) {
        media.Send(Join(Wire(Picture(1)), Wire(Picture(2))));
      } else {
        events.SendEvent({.type = DeviceEvent::kVideoLoss});
      }
      m_host.WaitFor(IsVideo(kID));
      const Command close = StartClose();
      EXPECT_TRUE(returned);
      delivered = m_host.Count(IsVideo(kID));
      EXPECT_GT(m_device.Await(close).position, m_host.History(IsVideo(kID)).back().position);
    }
    m_device.Disconnect();
    EXPECT_EQ(m_host.Count(IsVideo(kID)), delivered);
    StartOver();
  }
}

TEST_F(LiveTest, TwoStreamsMayCloseEachOtherFromTheirSinks) {
  Connect(kDvr);
  CConnection& first = Open(1, kID);
  CConnection& second = Open(2, kOtherID);
  CLatch bothInside(2);
  CLatch bothClosed(2);
  const auto closing = [&](int channel, uint32_t mediaID) {
    return [&, channel, mediaID](const Record&) {
      // Both threads are inside their own sink calls when they close each other's stream. If both
      // closes waited for the record under way, as in the test above, neither would return.
      bothInside.ArriveAndWait();
      StartClose(channel, mediaID);
      bothClosed.CountDown();
    };
  };
  const auto firstHook = m_host.InsideFirst(IsPicture(kID), closing(2, kOtherID));
  const auto secondHook = m_host.InsideFirst(IsPicture(kOtherID), closing(1, kID));
  first.Send(Join(Wire(Picture(1)), Wire(Picture(1))));
  second.Send(Join(Wire(Picture(1, 1)), Wire(Picture(1, 1))));
  bothClosed.Wait();

  // A close from inside a sink may return before the stream that it ends has answered it.
  m_host.WaitFor(IsResult(6), 1);
  EXPECT_THAT(m_host.Describe(IsResult(6)), ElementsAre("result 6: 0", "result 6: 0"));
  m_device.Disconnect();
  EXPECT_EQ(m_host.Count(IsVideo(kID)), 1U);
  EXPECT_EQ(m_host.Count(IsVideo(kOtherID)), 1U);
}

TEST_F(LiveTest, AStreamMayBeOpenedAgainFromInsideTheNewsOfItsEnd) {
  for (const bool byHost : {true, false}) {
    SCOPED_TRACE(byHost);
    CSimulatedDevice& device = Connect(kDvr);
    CConnection& old = Open();
    std::atomic<uint32_t> reqID = 0;
    // The end comes either from the host's close, told by its answer, or from the device, told by
    // a media event; the sink call opens the same channel again with the same id.
    const auto hook = m_host.InsideFirst(byHost ? IsResult(6) : IsMediaEvent(2, kID),
                                         [&](const Record&) { reqID = StartOpen().reqID; });
    if (byHost) {
      StartClose();
    } else {
      old.WaitForPartner().Close();
    }
    ExpectStreams(device.WaitForLiveMedia(0, 1));
    old.WaitForClose();
    EXPECT_EQ(m_host.Describe(), (Lines{byHost ? "result 6: 0" : "event 105", "result 6: 0", kLoss,
                                        "video 77: 321 bytes"}));
    // The hook stores the id once StartOpen has returned, which may be later than the answer on
    // another thread.
    EXPECT_TRUE(Eventually([&] { return m_host.History()[1].reqID == reqID; }));
    // The new stream has kept its place.
    m_device.CloseLive(1, kID);
    StartOver();
  }
}

}  // namespace
}  // namespace karu::test
