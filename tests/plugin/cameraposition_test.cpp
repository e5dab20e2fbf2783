// The commands that ask for a camera's position or send it to one, and event 113. The geometry of
// the area zoom has tests of its own.
#include "tests/plugin/camerafixture.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace karu::test {
namespace {

using testing::IsEmpty;
using testing::UnorderedElementsAre;

// The bytes after the colon are the data of request 0x5D. Byte 2 is its sub-code: 02 asks for the
// position, and 03 in MoveTo sends the camera to one. A query has zeros where a move has its three
// values.
constexpr const char* kQuery = "5D: 01 00 02 00 00 00 00 00 00 00 00 FF";

/// A move of channel 1.
std::string MoveTo(uint16_t pan, uint16_t tilt, uint16_t zoom) {
  // The three values go low byte first into bytes 3 to 8, so MoveTo(0x1234, 0xFFFE, 0x0708) has 34
  // 12 FE FF 08 07 after the sub-code 03.
  Bytes data = Hex("01 00 03 0000 0000 0000 00 00 FF");
  Put16(data, 3, pan);
  Put16(data, 5, tilt);
  Put16(data, 7, zoom);
  return "5D: " + ToHex(data);
}

// A test plays both ends: m_device gives commands as the host does, and channel.control speaks for
// the camera. Sent and Heard give what went out and what reached the host since they were last
// read, so the order in which a test reads them decides which step a packet or a call is counted
// to.
class CameraPositionTest : public LiveChannelTest {
 protected:
  /// The camera says where it is without being asked, and the session has heard it on return.
  void Report(Channel& channel, CameraPosition position) {
    // The settings change as well, so that a later query is answered with the same position as
    // this report.
    m_simulated.back().Change([&](DeviceSettings& settings) { settings.position = position; });
    channel.control->Reply(0x5E, PositionData(2, position));
    // Called for its wait. Clearing the host's records before it could leave the report's own
    // event to the next check.
    Sent(channel);
    m_host.Clear();
  }

  void ShowPicture(const Channel& channel, uint8_t resolution, bool lines480) {
    channel.control->WaitForPartner().SendFrame(
        {.resolution = resolution, .lines480 = lines480, .data = Pattern(100)});
    // An area zoom is worked out from the last picture, so the frame must have reached the host
    // before the command starts.
    m_host.WaitFor(IsPicture(MediaID(channel.number)));
  }

  /// Runs `work` on a thread of its own, whose processor time tells when it waits.
  template <typename Work>
  static std::pair<std::jthread, std::unique_ptr<CThreadTime>> StartTimed(Work work) {
    // The CThreadTime is made on the thread it measures, and the promise hands it over. If making
    // it fails, get() throws the exception in the caller, which would otherwise wait for a value
    // that never comes.
    std::promise<std::unique_ptr<CThreadTime>> time;
    std::future<std::unique_ptr<CThreadTime>> made = time.get_future();
    std::jthread thread([time = std::move(time), work]() mutable {
      try {
        time.set_value(std::make_unique<CThreadTime>());
      } catch (...) {
        time.set_exception(std::current_exception());
        return;
      }
      work();
    });
    return {std::move(thread), made.get()};
  }

  /// What a reply brings about.
  Lines HeardAfter(Channel& channel, const Bytes& reply) {
    channel.control->Reply(0x5E, reply);
    // This comes before Heard, so that the session has dealt with the reply by the time the calls
    // are read.
    Sent(channel);
    return Heard();
  }
};

TEST_F(CameraPositionTest, TheAnswerToAQueryCarriesThePosition) {
  Channel channel = OpenOn(kDvr, 1);
  // Left unanswered, the query stays open until the test sends a reply of its own.
  m_simulated.back().Ignore(kPositionRequest);
  PositionBlock block = Position(1, -1, -1, -1);
  // 77 is 0x4D, which has to come back in the last field of the answer. The three -1 are
  // overwritten by the position.
  block.nReserved = 77;
  const Command query = m_device.Start(53, block);
  EXPECT_EQ(query.status, 0U);
  EXPECT_EQ(Sent(channel), Lines{kQuery});
  EXPECT_EQ(Heard(), Lines{"started"});

  const Bytes reply = Hex("01 00 02 FEFF 0180 3412 00 00");
  // Ten of the eleven bytes are too few for a position, and the full length with sub-code 3 is no
  // answer to a query either. Both must leave the command waiting.
  EXPECT_THAT(HeardAfter(channel, Slice(reply, 0, 10)), IsEmpty());
  EXPECT_THAT(HeardAfter(channel, PositionData(3)), IsEmpty());

  channel.control->Reply(0x5E, reply);
  // The 16-bit values are widened without a sign: FE FF becomes 65534, not -2, and 01 80 becomes
  // 32769.
  EXPECT_EQ(m_device.Await(query).data,
            Join(BytesOf(ChannelID(1)), Hex("0000 FEFF0000 01800000 34120000 4D000000")));
  Sent(channel);
  EXPECT_EQ(Heard(), (Lines{"result 53: 0", "ended"}));
}

TEST_F(CameraPositionTest, MovementEventsNameTheChannel) {
  constexpr struct {
    uint16_t model;
    int channel;
    const char* index;
  } kCases[] = {
      {kDvr, 3, "03"}, {kNvr, 64, "40"}, {kVideoServer, 1, "01"}, {kSixStreamCamera, 3, "00"}};

  // The index byte is the channel number in hex, so 64 gives 40. The six-stream camera gives 00
  // even for its channel 3.
  for (const auto& [model, number, index] : kCases) {
    SCOPED_TRACE(model);
    Channel channel = OpenOn(model, number);
    // Four replies make two events, so two of these sub-codes have to pass in silence.
    for (const uint8_t subCode : Bytes{5, 3, 4, 2})
      channel.control->Reply(0x5E, PositionData(subCode));
    Sent(channel);

    const std::vector<Record> events = m_host.History(IsEvent(113));
    ASSERT_EQ(events.size(), 2U);
    const Bytes object = Join(Hex("04 021122334455 01"), Hex(index), Hex("00 0000"));
    EXPECT_EQ(events[0].data, Join(object, Hex("01000000 00000000")));
    EXPECT_EQ(events[1].data, Join(object, Hex("02000000 00000000")));
    EXPECT_EQ(events[0].deviceID, kDeviceID);
    EXPECT_EQ(events[0].status, 0U);
    StartOver();
  }
}

TEST_F(CameraPositionTest, AHostMayWaitInsideAStartEventForTheAnswerThatThePositionBrings) {
  Channel channel = OpenOn(kDvr, 1);
  const struct {
    uint32_t cmd;
    Lines afterwards;
  } kCases[] = {
      {QAV_CMD_PTZ_GET_POS, {"ended"}},
      // The position that prepares a move ends no movement, and leaves the next one to do that.
      {QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL, {}},
  };
  for (const auto& [cmd, afterwards] : kCases) {
    SCOPED_TRACE(cmd);
    bool isAnsweredInside = false;
    {
      // The hook holds up the thread that raises the start event until the answer has arrived.
      // This works only if the session handles the reply on another thread and needs nothing that
      // the raising thread holds; otherwise the ten seconds run out and the flag stays false.
      const auto hook = m_host.InsideFirst(IsEvent(113), [&, cmd = cmd](const Record&) {
        isAnsweredInside = Eventually([&] { return m_host.Count(IsResult(cmd)) > 0; }, 10s);
      });
      const Command command = m_device.Start(cmd, Position(1));
      ASSERT_EQ(command.status, 0U);
      EXPECT_EQ(m_device.Await(command).status, 0U);
    }
    EXPECT_TRUE(isAnsweredInside);
    Sent(channel);
    ExpectStartedAndAnswered(Heard(), cmd, afterwards);
    // For the query this is a second end, as its answer has already brought one. For the move it
    // is the first.
    EXPECT_EQ(HeardAfter(channel, PositionData(2)), Lines{"ended"});
  }
}

TEST_F(CameraPositionTest, APositionThatCameDuringAStartLeavesTheNextMovesQueryAlone) {
  Channel channel = OpenOn(kDvr, 1);
  // The camera answers only the first query, so the second stays open.
  int queries = 0;
  m_simulated.back().On(kPositionRequest,
                        [&device = m_simulated.back(), &queries](const Packet& request) {
                          // Byte 2 is tested first, so that a move, which has 3 there, is not
                          // counted as a query.
                          if (request.Data()[2] == 2 && ++queries == 1) device.Answer(request);
                        });
  std::thread move;
  {
    // While the start event of the 53 is held up, its answer arrives and a 50 starts on another
    // thread. When the hook returns, the first Start still has to raise the end of its own
    // movement, and must not take the query of the 50 for its own while doing so.
    const auto hook = m_host.InsideFirst(IsEvent(113), [&](const Record&) {
      EXPECT_TRUE(Eventually([&] { return m_host.Count(IsResult(53)) > 0; }, 10s));
      move = std::thread([&] { m_device.Start(50, Position(1, 5, 6, 7)); });
      // The second event 113 shows that the 50 has started before the hook lets the first Start go
      // on.
      EXPECT_TRUE(Eventually([&] { return m_host.Count(IsEvent(113)) == 2; }, 10s));
    });
    ASSERT_EQ(m_device.Start(53, Position(1)).status, 0U);
  }
  move.join();
  Sent(channel);
  ExpectStartedAndAnswered(Heard(), 53, {"started", "ended"});
  // The 50 is still waiting, so this position answers it. It prepares the move and therefore
  // raises no end.
  EXPECT_EQ(HeardAfter(channel, PositionData(2)), Lines{"result 50: 0"});
}

TEST_F(CameraPositionTest, APositionThatMeetsAQueryFailingToGoOutEndsTheMovementBefore) {
  Channel channel = OpenOn(kDvr, 1);
  m_simulated.back().Ignore(kPositionRequest);
  ASSERT_EQ(m_device.Start(53, Position(1)).status, 0U);
  m_device.Run(QAV_CMD_DEVICE_TALK, TalkBlock{1, ChannelID(1)});
  Sent(channel);
  m_host.Clear();

  // Talk fills the channel's send buffer, so that the next move's query waits behind it.
  channel.control->SetReading(false);
  std::atomic<uint32_t> talkStatus = 0;
  auto [talk, talking] = StartTimed([&] {
    constexpr size_t kLongestAudio = 65533;
    // 400 sends of 65533 bytes are about 26 MB. The loop is meant to end through a failed send,
    // when the connection is reset, and not by running out.
    constexpr size_t kFarMoreThanBuffered = 400;
    for (size_t sends = 0; sends < kFarMoreThanBuffered && talkStatus == 0; ++sends) {
      talkStatus = m_device.SendAudio(Pattern(kLongestAudio));
    }
  });
  talking->WaitUntilWaiting();
  auto [move, moving] =
      StartTimed([&] { m_device.Start(QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL, Position(1, 5, 6, 7)); });
  // The log line shows that the command has begun. The wait after it shows that the thread is now
  // held up behind the talk data.
  m_log.WaitFor("[KARU Cmd] Area Zoom Absolute Control.\r\n");
  moving->WaitUntilWaiting();

  // The position arrives before the query has left, and answers the move all the same. The reset
  // then makes both blocked sends fail.
  channel.control->Reply(0x5E, PositionData(2));
  m_host.WaitFor(IsResult(QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL));
  channel.control->Reset();
  move.join();
  talk.join();
  EXPECT_NE(talkStatus, 0U);
  m_host.WaitFor(IsMediaEvent(MID_CLOSED, MediaID(1)));
  // The position ends the movement of the 53, raised by the thread whose query failed.
  EXPECT_THAT(Heard(), UnorderedElementsAre("result 53: 0", "result 50: 0", "ended", "event 105"));
}

TEST_F(CameraPositionTest, AQueryThatFailsToGoOutLeavesTheAnswerThatAnEarlierOneAwaits) {
  CSimulatedDevice& device = Connect(kDvr, true);
  Channel channel = Open(1);
  device.Ignore(kPositionRequest);
  ASSERT_EQ(m_device.Start(50, Position(1, 5, 6, 7)).status, 0U);
  Sent(channel);

  // The answer to the query is lost with the connection, and the next query cannot go out.
  device.Admit(Port::kControl, CSimulatedDevice::Admission::kRefuse);
  channel.control->Close();
  m_host.WaitFor(IsMediaEvent(MID_CLOSED, MediaID(1)));
  EXPECT_NE(m_device.Start(50, Position(1, 8, 9, 10)).status, 0U);
  EXPECT_TRUE(m_log.Contains("[KARU Send] AreaZoom Get Status Error!\r\n"));

  device.Admit(Port::kControl, CSimulatedDevice::Admission::kAccept);
  device.WaitForLiveControl(0, 1).WaitForPartner();
  channel = {1, &device.WaitForLiveControl(0, 1)};
  Sent(channel);
  m_host.Clear();
  // There is one answer and no end: the first move's wait has outlived both the lost connection
  // and the failed query.
  EXPECT_EQ(HeardAfter(channel, PositionData(2)), Lines{"result 50: 0"});
}

TEST_F(CameraPositionTest, NothingFollowsTheCloseOfTheStream) {
  OpenOn(kDvr, 1);
  std::atomic<bool> isClosed = false;
  std::thread query;
  {
    // The query thread is held inside the start event with its answer already in, so an end event
    // is due as soon as the hook returns. The close has to wait for the hook and then keep that
    // event back.
    const auto hook = m_host.InsideFirst(IsEvent(113), [&](const Record&) {
      EXPECT_TRUE(Eventually([&] { return m_host.Count(IsResult(53)) > 0; }, 10s));
      // The close waits for this call, so it cannot have returned before the limit.
      static_cast<void>(Eventually([&] { return isClosed.load(); }, 2s));
    });
    query = std::thread([&] { m_device.Start(53, Position(1)); });
    m_host.WaitFor(IsResult(53));
    m_device.CloseLive(1, MediaID(1));
    // Counted before isClosed is set. If the close did not wait, the flag would release the hook,
    // and a late event would show up as a higher count after the join.
    const size_t calls = m_host.Count();
    isClosed = true;
    query.join();
    EXPECT_EQ(m_host.Count(), calls);
  }
}

TEST_F(CameraPositionTest, AnAbsoluteMoveIsAnsweredByThePositionAndSentASecondLater) {
  Channel channel = OpenOn(kDvr, 1);
  // Moves get no reply, so no later position can end the movement before the test sends one.
  m_simulated.back().On(kPositionRequest, [&device = m_simulated.back()](const Packet& request) {
    if (request.Data()[2] == 2) device.Answer(request);
  });

  const Clock::time_point start = Clock::now();
  // The low 16 bits of each value are sent: 0x51234 goes out as 34 12 and -2 as FE FF.
  ExpectDone(50, Position(1, 0x51234, -2, 0x0708));
  EXPECT_EQ(Sent(channel), (Lines{kQuery, "5D: 01 00 03 34 12 FE FF 08 07 00 00 FF"}));
  // Index 1 is the second request, which is the move. The limit is 20 ms short of the full second.
  EXPECT_GE(MsBetween(start, channel.control->WaitForPacket(kPositionRequest, 1).time), 980);

  // Only the report after the one that prepared the move ends the movement.
  EXPECT_THAT(Heard(), StartedAndAnswered(50));
  EXPECT_EQ(HeardAfter(channel, PositionData(2)), Lines{"ended"});

  // The history entry repeats the move as it was sent, zoom included.
  EXPECT_EQ(m_device.Start(42, HistoryEntry(1, 0)).status, 0U);
  EXPECT_EQ(Sent(channel), Lines{MoveTo(0x1234, 0xFFFE, 0x0708)});
}

TEST_F(CameraPositionTest, Zoom1xKeepsTheLastReportedPanAndTilt) {
  Channel channel = OpenOn(kDvr, 1);
  ExpectDone(41, ChannelID(1));
  // Before any report, pan and tilt count as 0.
  EXPECT_EQ(Sent(channel), Lines{MoveTo(0, 0, 0)});
  EXPECT_THAT(Heard(), StartedAndAnswered(41));

  Report(channel, {40000, 300, 900});
  // 40000 does not fit a signed 16-bit value, so it also shows that the pan is not taken for a
  // negative one.
  ExpectDone(41, ChannelID(1));
  EXPECT_EQ(Sent(channel), Lines{MoveTo(40000, 300, 0)});
}

TEST_F(CameraPositionTest, TheHistoryHoldsTheLastFiveMoves) {
  Channel channel = OpenOn(kDvr, 1);
  const auto expectRefused = [&](int32_t index) {
    const Command command = m_device.Start(42, HistoryEntry(1, index));
    EXPECT_EQ(command.status, 3U) << index;
    // The limit of 0 ms means that the answer must be there when Start returns. It carries the
    // block back unchanged.
    EXPECT_EQ(m_device.Await(command, 0ms).data, BytesOf(HistoryEntry(1, index)));
    EXPECT_THAT(Sent(channel), IsEmpty());
    EXPECT_EQ(Heard(), Lines{"result 42: 3"});
  };
  expectRefused(0);

  // Six moves go into five places, so the first is dropped and index 0 is the oldest left: index 0
  // gives pan 2, and index 4 gives pan 6.
  for (uint16_t move = 1; move <= 6; ++move) {
    Report(channel, {move, 50, 900});
    ExpectDone(41, ChannelID(1));
  }
  // With the last position at zero, the pans sent below can come from nowhere but the history.
  Report(channel, {});
  for (uint16_t index = 0; index < 5; ++index) {
    // Going back adds no entry. If it did, the first round would push out pan 2, and index 1 would
    // give 4 instead of 3.
    ExpectDone(42, HistoryEntry(1, index));
    EXPECT_EQ(Sent(channel), Lines{MoveTo(index + 2, 50, 0)});
    EXPECT_THAT(Heard(), StartedAndAnswered(42));
  }
  expectRefused(5);
  expectRefused(-1);
}

TEST_F(CameraPositionTest, TheHistoryOutlivesALostConnectionButNotAClose) {
  CSimulatedDevice& device = Connect(kDvr, true);
  Channel channel = Open(1);
  Report(channel, {11, 22, 33});
  ExpectDone(41, ChannelID(1));

  channel.control->Close();
  m_host.WaitFor(IsMediaEvent(MID_CLOSED, MediaID(1)));
  device.WaitForLiveControl(0, 1).WaitForPartner();
  // The old control connection is gone, so the test goes on with the second one, which has index
  // 1.
  channel = {1, &device.WaitForLiveControl(0, 1)};
  ExpectDone(42, HistoryEntry(1, 0));
  EXPECT_EQ(Sent(channel), Lines{MoveTo(11, 22, 0)});

  m_device.CloseLive(1, MediaID(1));
  Open(1);
  // The new stream starts with an empty history, so even index 0 is refused.
  EXPECT_EQ(m_device.Start(42, HistoryEntry(1, 0)).status, 3U);
}

TEST_F(CameraPositionTest, EachReplyAnswersOneWaitingMoveInAFixedOrder) {
  Channel channel = OpenOn(kDvr, 1);
  m_simulated.back().Ignore(kPositionRequest);
  m_device.Start(40, Area(1, 0, 0, 99, 99));
  m_device.Start(50, Position(1));
  // Zoom 1x puts an entry into the history at once, which gives the 42 below something to go back
  // to.
  m_device.Start(41, ChannelID(1));
  const Command history = m_device.Start(42, HistoryEntry(1, 0));
  m_device.Start(53, Position(1));
  EXPECT_EQ(Heard(), Lines(5, "started"));

  // A refusal is for the refused command, not for the one that waits.
  EXPECT_EQ(m_device.Run(42, HistoryEntry(1, 4)).status, 3U);
  m_host.Clear();

  // The moves are answered in the order 42, 41, 50, 40, whatever order they started in. The query
  // stands apart: sub-code 3 leaves it waiting, and the next full position answers it together
  // with the 41.
  channel.control->Reply(0x5E, PositionData(3));
  EXPECT_EQ(m_device.Await(history).status, 0U);
  m_host.Clear();
  EXPECT_EQ(HeardAfter(channel, PositionData(2)), (Lines{"result 53: 0", "result 41: 0"}));
  EXPECT_EQ(HeardAfter(channel, PositionData(2)), (Lines{"ended", "result 50: 0"}));
  // Three bytes hold no position, yet they are enough to answer the last waiting move.
  EXPECT_EQ(HeardAfter(channel, Hex("01 00 03")), Lines{"result 40: 0"});
}

TEST_F(CameraPositionTest, AnAreaZoomStartsFromAFreshPositionAndTheLastPicture) {
  Channel channel = OpenOn(0x4004, 1);
  Report(channel, {1, 2, 3});
  ShowPicture(channel, 2, false);
  // The change is not reported, so the session can learn of it only by asking. A move worked out
  // from the old 1, 2, 3 would miss the expected values.
  m_simulated.back().Change([](DeviceSettings& settings) {
    settings.position = {8000, 4000, 0, -1, 1};
  });

  // (100, 50) from the centre is (50, 30) in a frame of 352 x 288. The picture is inverted.
  ExpectDone(40, Area(0, 442, 280, 462, 300));
  EXPECT_EQ(Sent(channel), (Lines{kQuery, MoveTo(8351, 4162, 1174)}));
  EXPECT_THAT(Heard(), StartedAndAnswered(40));

  // The history leads back to where the area zoom began.
  ExpectDone(42, HistoryEntry(0, 0));
  EXPECT_EQ(Sent(channel), Lines{MoveTo(8000, 4000, 0)});
}

TEST_F(CameraPositionTest, AnAreaZoomLeavesItsZoomAndItsWrappedStartToTheNextMove) {
  Channel channel = OpenOn(0x4005, 1);
  ShowPicture(channel, 0, true);
  Report(channel, {1000, 17675, 0, 1});

  // The centre is again 100 to the right, but 50 above the middle. The area has no height, and the
  // zoom still comes out as a finite 1630.
  ExpectDone(40, Area(1, 449, 190, 455, 190));
  EXPECT_EQ(Sent(channel), (Lines{kQuery, MoveTo(53658, 18776, 1630)}));
  ExpectDone(41, ChannelID(1));
  ExpectDone(42, HistoryEntry(1, 0));
  // Zoom 1x and the history both use 64991 where the camera reported 1000: the area zoom replaced
  // the start's pan with its wrapped value, and no report has come since.
  EXPECT_EQ(Sent(channel), Lines(2, MoveTo(64991, 17675, 0)));

  // After an area zoom that went far in, the camera no longer turns about its pole.
  Report(channel, {30000, 17675, 0, 1});
  ExpectDone(40, Area(1, 452, 290, 452, 290));
  EXPECT_EQ(Sent(channel), (Lines{kQuery, MoveTo(27395, 16999, 0)}));
}

TEST_F(CameraPositionTest, AnAreaZoomOnAnUncalibratedPictureOnlyZooms) {
  Channel channel = OpenOn(kSixStreamCamera, 1);
  ShowPicture(channel, 2, true);
  Report(channel, {9000, 1000, 0, 1});

  ExpectDone(40, Area(1, 0, 0, 10, 10));
  // Pan and tilt stay as reported, although the area lies in the corner. The zoom still follows
  // from its size.
  EXPECT_EQ(Sent(channel), (Lines{kQuery, MoveTo(9000, 1000, 1614)}));
  EXPECT_TRUE(m_log.Contains("[KARU] AreaZoom Calculation error (X): nRes is greater than 1\n"));
  EXPECT_TRUE(m_log.Contains("[KARU] AreaZoom Calculation error (Y): nRes is greater than 1\n"));
}

}  // namespace
}  // namespace karu::test
