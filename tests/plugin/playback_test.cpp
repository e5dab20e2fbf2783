// Search streams: opening and closing them, and seek, pause and speed.
#include "tests/plugin/recorderfixture.h"

namespace karu::test {
namespace {

constexpr uint32_t kStart = Date(2011, 3, 10, At(14, 25, 36));

/// The date and time in a seek request, without the gaps between them.
Bytes SoughtTime(const Packet& seek) {
  return Join(Slice(seek.bytes, 14, 10), Slice(seek.bytes, 36, 2));
}

class Playback : public RecorderTest {
 protected:
  /// A channel for which the playing session raises events.
  static int OwnChannel(bool isNvr) { return isNvr ? 17 : 2; }

  static Frame PictureOf(int channel, uint32_t second = kStart, size_t size = 3000) {
    return {.channel = static_cast<uint8_t>(channel - 1), .second = second, .data = Pattern(size)};
  }

  Command Open(int channel, uint32_t mediaID, uint32_t start = 0) {
    return m_device.Start(QAV_CMD_MEDIA_REQUEST,
                          OpenRequest(STREAM_SEARCH, channel, mediaID, start));
  }

  Command Close(int channel, uint32_t mediaID) {
    return m_device.Start(QAV_CMD_MEDIA_REQUEST, CloseRequest(STREAM_SEARCH, channel, mediaID));
  }

  Command Control(uint32_t operation, int32_t speed = 0, uint32_t time = 0) {
    return m_device.Start(QAV_CMD_SEARCH_CONTROL, SearchControlBlock{operation, speed, time});
  }

  /// Takes the authority, and waits until the media threads have looked for open streams.
  void Prepare(const CSimulatedDevice& device) {
    GetAuthority(device);
    for (CConnection* media : device.Connections(Port::kMedia, Role::kSearch)) AwaitFrames(*media);
    m_host.Clear();
  }

  /// Returns once the media thread has handled all that was sent to it before.
  void AwaitFrames(CConnection& media) {
    constexpr std::string_view kLine = "[KARU] Unknown Control Packet in Media Session!\n";
    const size_t earlier = m_log.Count(kLine);
    media.Send(HeaderOnlyPacket(kSearchFrameCode, 0x10));
    m_log.WaitFor(kLine, earlier + 1);
  }

  /// Plays one channel as media id 70, and gives the control connection that carries it. The
  /// history is empty afterwards.
  CConnection& Play(const CSimulatedDevice& device, int channel) {
    Prepare(device);
    m_device.Await(Open(channel, 70, kStart));
    CConnection& control = *device.WaitForPacket(0x97).from;
    m_log.WaitFor("[KARU Res] Search Speed Changed\r\n");
    AwaitReplies(control);
    m_host.Clear();
    return control;
  }
};

TEST_F(Playback, AnOpenSeeksAndFramesComeUntilTheClose) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    Prepare(device);
    EXPECT_EQ(m_device.Await(Open(6, 60)).status, 0U);
    const Record opened = m_device.Await(Open(3, 30, kStart));
    EXPECT_EQ(opened.status, 0U);
    EXPECT_EQ(opened.data, BytesOf(OpenRequest(STREAM_SEARCH, 3, 30, kStart)));
    EXPECT_EQ(opened.thread == std::this_thread::get_id(), isNvr);

    CConnection& control = *device.WaitForPacket(0x97).from;
    CConnection& media = *control.Partner();
    EXPECT_EQ(control.Codes(), Hex("71 93 91 97"));
    ExpectRequest(control.WaitForPacket(0x93), "19 93", "0400 0100");
    ExpectRequest(control.WaitForPacket(0x91), "19 91",
                  isNvr ? "3C00 0B00 0300 0A00 0E00 1900 0000 0000 0000 0000 0000 0000 2400 0000"
                          "00000000 00000000 00000000 00000000 03060000 00000000 00000000 00000000"
                        : "1C00 0B00 0300 0A00 0E00 1900 0000 0000 0000 0000 0000 FFFF 2400 0000");
    ExpectRequest(control.WaitForPacket(0x97), "19 97", "0400 0101");
    ExpectRequest(media.WaitForPacket(0x23), "18 23");

    const Command again = Open(3, 31);
    EXPECT_EQ(again.status, 789U);
    EXPECT_EQ(m_device.Await(again).status, 789U);

    for (const int channel : {1, 3, 6}) media.SendFrame(PictureOf(channel));
    const Record picture = m_host.WaitFor(IsVideo(30));
    EXPECT_EQ(picture.payload, Pattern(3000));
    EXPECT_EQ(picture.As<VideoFrameRecord>().nStreamKind, 2U);
    m_host.WaitFor(IsVideo(60));

    EXPECT_EQ(m_device.Await(Close(3, 30)).status, 0U);
    for (const int channel : {3, 6}) media.SendFrame(PictureOf(channel));
    m_host.WaitFor(IsVideo(60), 1);
    EXPECT_EQ(m_host.Count([](const Record& r) { return r.kind == Record::kVideo; }), 3U);
  });
}

TEST_F(Playback, PlayAfterAPauseGoesBackToTheLastFrameThatTheHostSaw) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    const int channel = OwnChannel(isNvr);
    CConnection& control = Play(device, channel);
    CConnection& media = *control.Partner();
    media.SendFrame(PictureOf(channel, kStart + 5));
    m_host.WaitFor(IsVideo(70));

    EXPECT_EQ(m_device.Await(Control(SEARCH_PAUSE)).status, 0U);
    ExpectMediaEvent(m_host.WaitFor(IsEvent()), MID_PAUSED, 70, STREAM_SEARCH);
    media.SendFrame(PictureOf(channel, kStart + 6));
    AwaitFrames(media);
    EXPECT_EQ(m_host.Count(IsVideo(70)), 1U);

    // Without a reply to the seek, all that follows it is the command's own doing.
    device.Ignore(0x91);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(m_device.Await(Control(SEARCH_PLAY, 3)).status, 0U);
    EXPECT_EQ(SoughtTime(control.WaitForPacket(0x91, 1)), Hex("0B00 0300 0A00 0E00 1900 2900"));
    EXPECT_GE(MsBetween(start, media.WaitForPacket(0x23, 1).time), 980);
    EXPECT_EQ(control.WaitForPacket(0x97, 1).Data(), Hex("04 01"));
    EXPECT_EQ(control.Codes(), Hex("71 93 91 97 93 93 91 97"));
    media.SendFrame(PictureOf(channel));
    m_host.WaitFor(IsVideo(70), 1);
  });
}

TEST_F(Playback, AStreamOpenedPausedStaysSoThroughASeek) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    Prepare(device);
    MediaRequest request = OpenRequest(STREAM_SEARCH, 1, 70, kStart);
    request.nPaused = 2;
    m_device.Run(QAV_CMD_MEDIA_REQUEST, request);
    CConnection& control = *device.WaitForPacket(0x91).from;
    m_device.Await(Control(SEARCH_SEEK, 0, kStart + 60));
    control.WaitForPacket(0x91, 1);
    AwaitReplies(control);
    control.Partner()->SendFrame(PictureOf(1));
    AwaitFrames(*control.Partner());

    EXPECT_EQ(m_host.Count(IsVideo(70)), 0U);
    EXPECT_EQ(control.Codes(), Hex("71 93 91 93 91"));
    EXPECT_EQ(control.Partner()->Codes(), Hex("27"));
  });
}

TEST_F(Playback, TheSpeedOutlastsASeekButNotTheLastStream) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    const int channel = OwnChannel(isNvr);
    CConnection& control = Play(device, channel);
    size_t sent = 1;
    const auto nextSpeed = [&] { return control.WaitForPacket(0x97, sent++).Data(); };
    m_device.Await(Open(channel + 1, 71));

    const SearchControlBlock backward{.nOperation = SEARCH_PLAY, .nSpeed = -12, .nMediaID = 70};
    EXPECT_EQ(m_device.Run(QAV_CMD_SEARCH_CONTROL, backward).data, BytesOf(backward));
    EXPECT_EQ(nextSpeed(), Hex("08 02"));
    ExpectMediaEvent(m_host.WaitFor(IsEvent(), 0), MID_SPEED, 70, STREAM_SEARCH, -8);
    ExpectMediaEvent(m_host.WaitFor(IsEvent(), 1), MID_SPEED, 71, STREAM_SEARCH, -8);

    Control(0, 64);  // Any unknown operation is a plain play.
    EXPECT_EQ(nextSpeed(), Hex("01 00"));
    Close(channel + 1, 71);
    Control(SEARCH_SEEK, 0, kStart);
    EXPECT_EQ(nextSpeed(), Hex("08 02"));

    Close(channel, 70);
    Control(SEARCH_SEEK, 0, kStart);
    EXPECT_EQ(nextSpeed(), Hex("01 01"));
  });
}

TEST_F(Playback, AnotherStreamOnADvrBringsTheSpeedBackToOne) {
  CConnection& control = Play(Connect(), 1);
  m_device.Await(Control(SEARCH_PLAY, 16));
  m_device.Await(Open(2, 71));
  EXPECT_EQ(control.WaitForPacket(0x97, 2).Data(), Hex("01 01"));
}

TEST_F(Playback, ANetworkRecorderPlaysAnySixteenChannelsButReportsOnlyOn17To32) {
  CSimulatedDevice& device = Connect(kNvr);
  CConnection& control = Play(device, 64);
  for (const int channel : {33, 32, 17, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
    EXPECT_EQ(Open(channel, static_cast<uint32_t>(100 + channel)).status, 0U);
  }
  MediaRequest tooMany = OpenRequest(STREAM_SEARCH, 20, 120, kStart);
  tooMany.nPaused = 1;
  const Command refused = m_device.Start(QAV_CMD_MEDIA_REQUEST, tooMany);
  EXPECT_EQ(refused.status, 50U);
  EXPECT_EQ(m_device.Await(refused).status, 50U);
  control.Partner()->SendFrame(PictureOf(64));
  m_host.WaitFor(IsVideo(70));

  device.Ignore(0x91);
  m_device.Await(Control(SEARCH_SEEK, 0, kStart));
  device.WaitForPacket(0x91, 2);
  for (CConnection* session : device.Connections(Port::kControl, Role::kSearch)) {
    AwaitReplies(*session);
    EXPECT_EQ(Slice(session->Packets(0x91).back().bytes, 56, 16),
              session == &control ? Hex("01020304 05060708 090A0B10 11202140") : Bytes(16));
  }
  const std::vector<Record> events = m_host.History(IsEvent());
  ASSERT_EQ(events.size(), 2U);
  ExpectMediaEvent(events[0], MID_PAUSED, 117, STREAM_SEARCH);
  ExpectMediaEvent(events[1], MID_PAUSED, 132, STREAM_SEARCH);
  EXPECT_EQ(m_host.Count(IsResult(QAV_CMD_SEARCH_CONTROL)), 1U);
}

TEST_F(Playback, SeeksAndFramesAreInTheDevicesTimeWhereItKeepsThat) {
  const struct {
    uint16_t model;
    DeviceZone zone;
    uint32_t utc;
    const char* sought;
    uint32_t frameSecond;
  } cases[] = {
      {kDvr8011, kCentralEurope, Date(2011, 7, 1, At(23)), "0B00 0700 0200 0100 0000 0000",
       Date(2011, 7, 2, At(1))},
      {kDvr8011, kEasternAmerica, Date(2012, 1, 1, At(2)), "0B00 0C00 1F00 1500 0000 0000",
       Date(2011, 12, 31, At(21))},
      {kDvr8011, kEasternAustralia, Date(2012, 1, 5, At(1)), "0C00 0100 0500 0C00 0000 0000",
       Date(2012, 1, 5, At(12))},
      {kDvr, kEasternAmerica, Date(2011, 7, 1, At(12)), "0B00 0700 0100 0800 0000 0000",
       Date(2011, 7, 1, At(12))},
      {kNvr, kEasternAustralia, Date(2011, 7, 1, At(1)), "0B00 0700 0100 0B00 0000 0000",
       Date(2011, 7, 1, At(1))},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.sought);
    m_log.Clear();
    CConnection& control = Play(Connect({.objects = {.model = each.model, .zone = each.zone}}), 1);
    m_device.Await(Control(SEARCH_SEEK, 0, each.utc));
    EXPECT_EQ(SoughtTime(control.WaitForPacket(0x91, 1)), Hex(each.sought));
    // An earlier frame of another year must not leave its daylight time behind.
    control.Partner()->SendFrame(PictureOf(1, Date(2009, 7, 1)));
    control.Partner()->SendFrame(PictureOf(1, each.frameSecond));
    EXPECT_EQ(m_host.WaitFor(IsVideo(70), 1).As<VideoFrameRecord>().nTime, each.utc);
    StartOver();
  }
}

TEST_F(Playback, AStreamOpenedBeforeTheLoginIsReportedWhenItComesUp) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    EXPECT_EQ(m_device.Await(Open(OwnChannel(isNvr), 70, kStart)).status, 0U);
    GetAuthority(device);
    ExpectMediaEvent(m_host.WaitFor(IsEvent()), MID_OPENED, 70, STREAM_SEARCH);
    m_log.WaitFor("Search StartTime Invalid! Don't Send Start Search (Orbisdesk3.0)\r\n");
    m_device.Run(QAV_CMD_AUTHORITY, kRelease);
    ASSERT_TRUE(HangsUp(device));
    EXPECT_TRUE(device.Packets(0x91).empty());
  });
}

TEST_F(Playback, ADvrThatRefusedTheAuthorityGivesItsReasonToAnOpen) {
  Connect({.loginAnswers = {{Role::kSearch, 8}}});
  m_device.Run(QAV_CMD_AUTHORITY, kGet);
  const Command open = Open(1, 70);
  EXPECT_EQ(open.status, 50U);
  EXPECT_EQ(m_device.Await(open).status, 50U);
}

TEST_F(Playback, ACommandThatFailsAtOnceIsNeverAnswered) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    EXPECT_EQ(Control(SEARCH_PAUSE).status, 5U);
    GetAuthority(device);
    for (const int channel : {0, 65, 255}) {
      EXPECT_EQ(Open(channel, 70).status, 3U);
      EXPECT_EQ(Close(channel, 70).status, 3U);
    }
    for (const uint32_t operation : {3U, 5U, 6U}) EXPECT_EQ(Control(operation).status, 52U);

    m_device.Await(Control(SEARCH_PAUSE));
    EXPECT_EQ(m_host.Describe(), (Lines{"result 34: 0", "result 8: 0"}));
  });
  Connect(kSixStreamCamera);
  EXPECT_EQ(Open(1, 70).status, 52U);
  EXPECT_EQ(m_host.Count(), 0U);
}

TEST_F(Playback, ACloseOrAReleaseFromInsideAFrameMakesThatFrameTheLast) {
  for (const bool releases : {false, true}) {
    OnBothKinds([&](CSimulatedDevice& device, bool) {
      CConnection& media = *Play(device, 1).Partner();
      const auto hook = m_host.InsideFirst(IsVideo(70), [&](const Record&) {
        releases ? m_device.Start(QAV_CMD_AUTHORITY, kRelease) : Close(1, 70);
      });
      const Bytes picture = MediaPackets(kSearchFrameCode, FrameBytes(PictureOf(1, kStart, 100)));
      media.Send(Join(picture, picture, picture));
      m_host.WaitFor(IsResult());
      releases ? media.WaitForClose() : AwaitFrames(media);
      EXPECT_EQ(m_host.Describe(),
                (Lines{"video 70: 100 bytes", releases ? "result 34: 0" : "result 6: 0"}));
    });
  }
}

TEST_F(Playback, AHostMayCloseAndOpenFromInsideTheAnswerToAnOpen) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    Prepare(device);
    const auto hook = m_host.InsideFirst(IsResult(), [&](const Record&) {
      Close(1, 70);
      Open(1, 71, kStart);
    });
    Open(1, 70);
    m_host.WaitForAll(IsResult(), 3);
    device.WaitForPacket(0x23).from->SendFrame(PictureOf(1));
    m_host.WaitFor(IsVideo(71));
    EXPECT_EQ(m_host.Describe(IsResult()), Lines(3, "result 6: 0"));
  });
}

}  // namespace
}  // namespace karu::test
