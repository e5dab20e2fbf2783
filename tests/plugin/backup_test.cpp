// Exporting a range of one channel's recording.
#include "tests/plugin/recorderfixture.h"

namespace karu::test {
namespace {

// Nearly every part of the two times has a number of its own, so that a swapped field shows in the
// packets expected below.
constexpr uint32_t kFrom = Date(2011, 3, 1, At(4, 5, 6));
constexpr uint32_t kTo = Date(2012, 7, 8, At(9, 10, 11));
// Channels count from 1 in the host's requests and from 0 in a frame, hence the kChannel - 1 in
// Picture.
constexpr int kChannel = 10;
constexpr uint32_t kID = 70;

const std::string kEndRecord = "video 70: 0 bytes";
const std::string kPicture = "video 70: 500 bytes";

// The tick also seeds the pattern, so that frames of equal size can be told apart by their
// payload.
Frame Picture(uint32_t tick = 0, uint32_t second = kFrom) {
  return {.channel = kChannel - 1, .second = second, .tick = tick, .data = Pattern(500, tick)};
}

bool IsEndRecord(const Record& record) {
  return record.kind == Record::kVideo && record.payload.empty();
}

class Backup : public RecorderTest {
 protected:
  Command Open(uint32_t mediaID = kID, int channel = kChannel, uint32_t from = kFrom,
               uint32_t to = kTo) {
    return m_device.Start(QAV_CMD_MEDIA_REQUEST,
                          OpenRequest(STREAM_BACKUP, channel, mediaID, from, to));
  }

  Command Close(int channel = kChannel) {
    return m_device.Start(QAV_CMD_MEDIA_REQUEST, CloseRequest(STREAM_BACKUP, channel, kID));
  }

  /// Gives the control connection of a backup that runs. The history is empty afterwards.
  CConnection& Start(const CSimulatedDevice& device, uint32_t from = kFrom, uint32_t to = kTo) {
    // A device may have been through earlier backups, so the start to wait for is the one after
    // those already counted.
    const size_t earlier = device.Packets(0x81).size();
    EXPECT_EQ(m_device.Await(Open(kID, kChannel, from, to)).status, 0U);
    // Drops the answer to the open, so that a test's first frame has position 0.
    m_host.Clear();
    return *device.WaitForPacket(0x81, earlier).from;
  }

  Record AwaitClosedEvent() { return m_host.WaitFor(IsMediaEvent(MID_CLOSED, kID)); }

  /// What the session logs when the device's end of the range reaches it.
  static constexpr std::string_view kEndLine = "[KARU Res] Backup Pause\r\n";
};

TEST_F(Backup, ARangeIsExportedToItsEndRecord) {
  OnBothKinds([&](CSimulatedDevice& device, bool isNvr) {
    EXPECT_EQ(m_device.Await(Open()).data,
              BytesOf(OpenRequest(STREAM_BACKUP, kChannel, kID, kFrom, kTo)));
    const Packet start = device.WaitForPacket(0x81);
    CConnection& control = *start.from;
    CConnection& media = device.WaitForMedia(Role::kBackup);
    ExpectRequest(media.WaitForPacket(0x25), "18 25");
    if (isNvr) {
      ExpectRequest(control.WaitForPacket(0x87), "19 87",
                    "1200 0A000000 00000000 00000000 00000000");
      // The first word is the length including itself, 0x3C = 60 bytes. Then come year since 2000,
      // month, day, hour and minute of both ends, a mask that stays empty here, and both seconds.
      // The channel follows as the number 10.
      ExpectRequest(start, "19 81",
                    "3C00 0B00 0300 0100 0400 0500 0C00 0700 0800 0900 0A00 0000 0600 0B00"
                    "00000000 00000000 00000000 00000000 0A000000 00000000 00000000 00000000");
    } else {
      // Without the channel number the length is 0x1C = 28 bytes. The mask 00 02 reads as 0x0200,
      // which is bit 9 and so channel 10.
      ExpectRequest(start, "19 81",
                    "1C00 0B00 0300 0100 0400 0500 0C00 0700 0800 0900 0A00 0002 0600 0B00");
      ExpectRequest(media.WaitForPacket(0x21), "18 21");
      // These two are a network recorder's.
      control.Reply(0x88);
      // This code ends a network recorder's backup below. A DVR's session that acted on it would
      // be over before the picture is sent.
      control.Reply(0x94);
    }
    AwaitReplies(control);

    media.SendFrame(Picture());
    control.Reply(isNvr ? 0x94 : 0x84);
    ExpectMediaEvent(AwaitClosedEvent(), MID_CLOSED, kID, STREAM_BACKUP);
    ASSERT_TRUE(HangsUp(device));
    // The order is part of the promise: the answer to the open, the frames, the empty record that
    // marks the end, and only then the closed event.
    EXPECT_EQ(m_host.Describe(), (Lines{"result 6: 0", kPicture, kEndRecord, "event 105"}));
    EXPECT_EQ(m_host.WaitFor(IsPicture(kID)).As<VideoFrameRecord>().nStreamKind, 32U);
    // The record gives its own length, 0x128 = 296 bytes, which is 24 + 20 + 1 + 251. The 0x20
    // after it is the stream kind, 32, as in the picture's record.
    EXPECT_EQ(m_host.WaitFor(IsEndRecord).data,
              Join(Hex("'PLMQVH' 0000 02000000 00000000 28010000 20000000"), Bytes(20), Hex("04"),
                   Bytes(251)));
    // Comparing the whole list shows that nothing else was sent, and that the stop (0x83) went out
    // just once although the device had already reported the end.
    EXPECT_EQ(control.Codes(), Hex(isNvr ? "71 87 81 83 85" : "71 81 83 85"));
    EXPECT_EQ(media.Codes(), Hex(isNvr ? "25" : "25 21"));
    ExpectRequest(control.WaitForPacket(0x83), "19 83", "0400 0200");
    ExpectRequest(control.WaitForPacket(0x85), "18 85");
  });
}

TEST_F(Backup, TheRangeAndTheFramesAreInTheDevicesTimeWhereItKeepsThat) {
  // The start, 04:05 on 1 March, becomes 13:05 at nine hours ahead, and 22:35 on 28 February at
  // five and a half hours behind. Zones with summer time shift the two ends differently: eastern
  // Australia adds 11 hours in March but 10 in July, giving 15:05 and 19:10.
  const struct {
    uint16_t model;
    DeviceZone zone;
    const char* range;  ///< Both ends to the minute, the mask, both seconds.
    // What the device stamps on a frame that the host has to see as kTo. The kDvr8011 cases stamp
    // local time, so eastern America's is 4 hours less in July; the other models here stamp kTo
    // itself.
    uint32_t frameSecond;
  } cases[] = {
      {kNvr, {.hours = 9}, "0B00 0300 0100 0D00 0500 0C00 0700 0800 1200 0A00 0000 0600 0B00", kTo},
      {kNvr, kEasternAustralia, "0B00 0300 0100 0F00 0500 0C00 0700 0800 1300 0A00 0000 0600 0B00",
       kTo},
      {kDvr,
       {.hours = -5, .minutesCode = 50},
       "0B00 0200 1C00 1600 2300 0C00 0700 0800 0300 2800 0002 0600 0B00",
       kTo},
      // This model is asked to begin three seconds early.
      {kDvr8011, kEasternAmerica,
       "0B00 0200 1C00 1700 0500 0C00 0700 0800 0500 0A00 0002 0300 0B00", kTo - 4 * kHour},
      {kDvr8011, kEasternAustralia,
       "0B00 0300 0100 0F00 0500 0C00 0700 0800 1300 0A00 0002 0300 0B00", kTo + 10 * kHour},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.range);
    CConnection& control = Start(Connect({.objects = {.model = each.model, .zone = each.zone}}));
    // The slice starts behind the length word and takes 13 words: five for each end, the mask and
    // the two seconds.
    EXPECT_EQ(ToHex(Slice(control.WaitForPacket(0x81).bytes, 14, 26)), ToHex(Hex(each.range)));
    control.WaitForPartner().SendFrame(Picture(0, kFrom));
    control.Partner()->SendFrame(Picture(1, each.frameSecond));
    EXPECT_EQ(m_host.WaitFor(IsVideo(kID), 1).As<VideoFrameRecord>().nTime, kTo);
    StartOver();
  }
}

TEST_F(Backup, TheEndWaitsForASlowSink) {
  // More than the library's socket holds, so that the tail is still at the device.
  constexpr uint32_t kFrames = 600;
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    CConnection& control = Start(device);
    CConnection& media = control.WaitForPartner();
    // The first frame holds the media thread while the end comes; the second outlasts the wait.
    const auto hook = m_host.Inside(IsPicture(kID), [&](const Record& picture) {
      if (picture.position < 2) std::this_thread::sleep_for(picture.position == 0 ? 1s : 5500ms);
    });
    media.SendFrame(Picture(0));
    m_host.WaitFor(IsPicture(kID));
    media.SendFrame(Picture(1));
    control.Reply(0x84);
    // Sending the rest only now, while the sink is held for 5.5 seconds, makes these frames arrive
    // after the device's end.
    m_host.WaitFor(IsPicture(kID), 1);
    for (uint32_t tick = 2; tick < kFrames; ++tick) media.SendFrame(Picture(tick));

    AwaitClosedEvent();
    Lines expected(kFrames, kPicture);
    expected.insert(expected.end(), {kEndRecord, "event 105"});
    EXPECT_EQ(m_host.Describe(), expected);
    for (const Record& picture : m_host.History(IsPicture(kID))) {
      // The position equals the tick that the frame was made with, so this finds frames that are
      // lost, doubled or out of order.
      EXPECT_EQ(picture.payload, Pattern(500, static_cast<uint32_t>(picture.position)));
    }
  });
}

TEST_F(Backup, TheEndWaitsForAFrameThatHasStalledHalfWay) {
  CConnection& control = Start(Connect());
  CConnection& media = control.WaitForPartner();
  const Bytes packet = MediaPackets(kBackupFrameCode, FrameBytes(Picture()));
  // The first 100 bytes are only part of the frame, so the session has begun one that it cannot
  // deliver when the end arrives.
  media.Send(ByteSpan(packet).first(100));
  control.Reply(0x84);
  // The log line shows that the session has taken in the end. Without this wait the rest of the
  // frame might overtake it, and the test would show nothing.
  m_log.WaitFor(kEndLine);
  std::this_thread::sleep_for(1s);
  media.Send(ByteSpan(packet).subspan(100));
  AwaitClosedEvent();
  EXPECT_EQ(m_host.Describe(), (Lines{kPicture, kEndRecord, "event 105"}));
}

TEST_F(Backup, ADeviceThatSendsOnAfterTheEndIsCutOffByTheLimitOrByAClose) {
  CSimulatedDevice& device = Connect();
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes);
    CConnection& control = Start(device);
    CConnection& media = control.WaitForPartner();
    // The log keeps the lines of the first pass, so the second has to wait for one more than there
    // were.
    const size_t earlier = m_log.Count(kEndLine);
    const std::jthread sender([&](const std::stop_token& stop) {
      // The sender also stops by itself once the library has closed the connection and a send
      // fails.
      while (!stop.stop_requested() && media.SendFrame(Picture()))
        std::this_thread::sleep_for(20ms);
    });
    control.Reply(0x84);
    m_log.WaitFor(kEndLine, earlier + 1);
    if (closes) {
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(m_device.Await(Close()).status, 0U);
      // A close must not sit out the limit that ends the other pass.
      EXPECT_LT(MsBetween(start), 4000);
    } else {
      // The closed event directly follows the end record, so no late frame slips in between,
      // though the device is still sending.
      EXPECT_EQ(AwaitClosedEvent().position, m_host.WaitFor(IsEndRecord).position + 1);
    }
    const size_t records = m_host.Count(IsVideo(kID));
    ASSERT_TRUE(HangsUp(device));
    // The count must not grow after the close or the end, whatever was still on its way.
    EXPECT_EQ(m_host.Count(IsVideo(kID)), records);
  }
}

TEST_F(Backup, ACloseStopsTheDeviceAndBringsNoEndRecord) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    CConnection& control = Start(device);
    EXPECT_EQ(m_device.Await(Close()).data, BytesOf(CloseRequest(STREAM_BACKUP, kChannel, kID)));
    ASSERT_TRUE(HangsUp(device));
    control.WaitForPacket(0x83);
    // Start has removed the answer to the open, so the one result left is that of the close.
    EXPECT_EQ(m_host.Describe(IsResult()), Lines{"result 6: 0"});
    EXPECT_EQ(m_host.Count(IsEndRecord), 0U);

    MediaRequest again = CloseRequest(STREAM_BACKUP, kChannel, kID);
    // Nothing is open any more, so the close fails at once, and its answer hands back the host's
    // own pointer rather than a copy of the block.
    const Command refused = m_device.Start(QAV_CMD_MEDIA_REQUEST, &again);
    EXPECT_EQ(refused.status, 65554U);
    EXPECT_EQ(m_device.Await(refused).status, 65554U);
    EXPECT_EQ(m_device.Await(refused).pData, &again);
  });
}

TEST_F(Backup, OneThatRunsKeepsItsPlaceAndOneThatHasEndedIsReplaced) {
  const struct {
    const char* name;
    std::function<void(CConnection&)> end;
    // What the host is told for each way of ending. A loss and a logout bring no end record, as
    // the range was not completed, and a refused start brings no closed event.
    Lines calls;
  } cases[] = {
      {"the end", [](CConnection& c) { c.Reply(0x84); }, {kEndRecord, "event 105"}},
      {"a loss", [](CConnection& c) { c.Close(); }, {"event 105"}},
      {"a short logout", [](CConnection& c) { c.Reply(0x76, Hex("02")); }, {"event 105"}},
      {"a refused start", [](CConnection& c) { c.Reply(0x82, Hex("01")); }, {kEndRecord}},
  };
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    for (const auto& each : cases) {
      SCOPED_TRACE(each.name);
      // From the second case on, this also shows that the backup ended by the case before gives up
      // its place.
      CConnection& control = Start(device);
      const Command second = Open(71, 1);
      // While one backup runs, another is refused with 789, even for a different channel and media
      // ID, and the first goes on to deliver its picture.
      EXPECT_EQ(second.status, 789U);
      EXPECT_EQ(m_device.Await(second).status, 789U);
      control.WaitForPartner().SendFrame(Picture());
      m_host.WaitFor(IsPicture(kID));

      m_host.Clear();
      each.end(control);
      m_host.WaitForAll({}, each.calls.size());
      EXPECT_EQ(m_host.Describe(), each.calls);
    }
    Start(device);
    // Two of the three are the control and media connections of the backup just started, so those
    // of the replaced ones have been hung up.
    EXPECT_TRUE(Eventually([&] { return device.OpenConnections() == 3; }));
    EXPECT_TRUE(m_log.Contains("[KARU Receive] Logout by Device!\r\n"));
  });
}

TEST_F(Backup, ARefusedStartEndsItAfterTheAnswerToTheOpenAndHoldsUpNothingMeanwhile) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    // The unknown code follows the refusal on the same connection, so its log line proves that the
    // session has read past the refusal.
    device.On(0x81, [](const Packet& start) {
      start.from->Reply(0x82, Hex("01 00"));
      start.from->Reply(0x99);
    });
    bool isReadOnInside = false;
    {
      // A host that is still busy with the answer to the open.
      const auto hook = m_host.InsideFirst(IsResult(QAV_CMD_MEDIA_REQUEST), [&](const Record&) {
        isReadOnInside = Eventually(
            [&] { return m_log.Contains("[KARU Res] Backup Unknown Response (0x99)\r\n"); }, 10s);
      });
      Open();
      m_host.WaitFor(IsEndRecord);
    }
    EXPECT_TRUE(isReadOnInside);
    // The refusal was read while the answer was still being delivered, yet its end record has to
    // come after it.
    EXPECT_EQ(m_host.Describe(), (Lines{"result 6: 0", kEndRecord}));
    m_device.Await(Close());
    ASSERT_TRUE(HangsUp(device));
    EXPECT_TRUE(device.Packets(0x21).empty());
  });
}

TEST_F(Backup, ARefusedLoginAnswersTheOpenWithItsReason) {
  CSimulatedDevice& device = Connect();
  for (const uint8_t answer : Hex("01 02 04 08 FF")) {
    device.Change([=](DeviceSettings& settings) { settings.loginAnswers[Role::kBackup] = answer; });
    m_device.Await(Open());
  }
  // The answers 01, 02, 04, 08 and FF become the statuses 21, 33, 34, 50 and 1, in the order in
  // which they were set.
  EXPECT_EQ(m_host.Describe(),
            (Lines{"result 6: 21", "result 6: 33", "result 6: 34", "result 6: 50", "result 6: 1"}));
}

TEST_F(Backup, WhatAnEarlierBackupLeftUnansweredTakesNoAnswerFromTheNext) {
  CSimulatedDevice& device = Connect();
  // With the login ignored, the first open stays unanswered, and the close that follows finds a
  // session that has not got beyond its login.
  device.Ignore(0x71);
  Open();
  device.WaitForControl(Role::kBackup);
  EXPECT_EQ(Close().status, 0U);

  device.Restore(0x71);
  device.Ignore(0x83);
  m_device.Await(Open());
  m_device.Await(Close());
  // Two answers, for the second open and the second close. One more would mean that a request of
  // the first backup had been answered by the replies to the second.
  EXPECT_EQ(m_host.Describe(), Lines(2, "result 6: 0"));
}

TEST_F(Backup, ARequestThatCanDeliverNothingFailsAtOnce) {
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    // Valid channels run from 1 to 64, so these are the nearest ones on either side.
    for (const int channel : {0, 65}) {
      EXPECT_EQ(Open(kID, channel).status, 3U);
      EXPECT_EQ(Close(channel).status, 3U);
    }
    // Zero and the first value that a signed 32-bit time cannot hold are refused at either end of
    // the range.
    for (const uint32_t time : {0U, 0x80000000U}) {
      EXPECT_EQ(Open(kID, kChannel, time, kTo).status, 3U);
      EXPECT_EQ(Open(kID, kChannel, kFrom, time).status, 3U);
    }
    m_device.Await(Open(kID, 64));
    // The requests that failed at once left no result with the host; their status was all the
    // answer there was.
    EXPECT_EQ(m_host.Describe(), Lines{"result 6: 0"});
    // A DVR's mask has no bit for this channel.
    EXPECT_EQ(Get16(device.WaitForPacket(0x81).bytes, 34), 0U);
    // Only the accepted open has reached the device; the refused ones did not even connect.
    EXPECT_EQ(device.Connections(Port::kControl, Role::kBackup).size(), 1U);
  });
  Connect(kVideoServer);
  EXPECT_EQ(Open().status, 52U);
  EXPECT_EQ(m_host.Count(), 0U);
}

TEST_F(Backup, AHostMayCloseFromInsideAnyOfItsRecords) {
  const struct {
    const char* name;
    Filter inside;
    Lines records;
  } cases[] = {
      {"the first frame", IsPicture(kID), {kPicture}},
      {"a frame for which the end waits",
       [](const Record& r) { return r.position == 1; },
       {kPicture, kPicture}},
      {"the end record", IsEndRecord, {kPicture, kPicture, kPicture, kEndRecord}},
  };
  OnBothKinds([&](CSimulatedDevice& device, bool) {
    for (const auto& each : cases) {
      SCOPED_TRACE(each.name);
      CConnection& control = Start(device);
      CConnection& media = control.WaitForPartner();
      const size_t ends = m_log.Count(kEndLine);
      // The close is called on the library's own thread, from within a sink call, so it must not
      // wait for that call to return.
      const auto hook = m_host.InsideFirst(each.inside, [&](const Record& record) {
        // Until the end has come, which then waits for this frame.
        if (record.position == 1) {
          // Holds the second frame until the session has seen the end, so that the close meets a
          // backup that is already ending.
          EXPECT_TRUE(Eventually([&] { return m_log.Count(kEndLine) > ends; }));
        }
        Close();
      });
      for (uint32_t tick = 0; tick < 3; ++tick) media.SendFrame(Picture(tick));
      control.Reply(0x84);
      EXPECT_EQ(m_host.WaitFor(IsResult()).status, 0U);
      ASSERT_TRUE(HangsUp(device));
      // No video follows the record from inside which the close was made: one picture in the first
      // case, two in the second, and in the last all three with the end record.
      EXPECT_EQ(m_host.Describe(IsVideo(kID)), each.records);
    }
  });
}

TEST_F(Backup, TheNextOneMayBeOpenedFromInsideTheEndOfTheLast) {
  for (const Filter& end : {Filter(IsEndRecord), IsMediaEvent(MID_CLOSED, kID)}) {
    OnBothKinds([&](CSimulatedDevice& device, bool) {
      CConnection& first = Start(device);
      // The old backup is still inside its last call when the new one is opened, so by then its
      // place has to be free already.
      const auto hook = m_host.InsideFirst(end, [&](const Record&) { Open(71); });
      first.Reply(0x84);
      EXPECT_EQ(m_host.WaitFor(IsResult()).status, 0U);
      // The first backup's closed event still comes, even when the next was opened one call
      // earlier, from inside the end record.
      AwaitClosedEvent();
      first.WaitForClose();
      // Opening the next one must not make the first send its stop a second time.
      EXPECT_EQ(first.Packets(0x83).size(), 1U);
      // Index 1 is the second backup's media connection, and its frame has to arrive under the new
      // media ID.
      device.WaitForMedia(Role::kBackup, 1).SendFrame(Picture());
      m_host.WaitFor(IsPicture(71));
    });
  }
}

}  // namespace
}  // namespace karu::test
