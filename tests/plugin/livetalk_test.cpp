// Talk and audio to a recorder, which takes them on the live connection of one channel.
#include "tests/plugin/camerafixture.h"

namespace karu::test {
namespace {

using testing::AnyOf;
using testing::IsEmpty;

using LiveTalkTest = LiveChannelTest;

TalkBlock Talk(uint32_t on, int channel) { return {on, ChannelID(channel)}; }

TEST_F(LiveTalkTest, TalkAndAudioGoToTheChannelThatTheStartNamed) {
  for (const uint16_t model : {kDvr, kNvr}) {
    SCOPED_TRACE(model);
    Channel other = OpenOn(model, 1);
    Channel channel = Open(18);
    EXPECT_EQ(m_device.SendAudio(Hex("AA")), 0U);

    const Record start = m_device.Run(7, Talk(1, 18));
    EXPECT_EQ(start.data,
              model == kDvr ? Hex("01000000 01 021122334455 01 00 00 0000") : BytesOf(Talk(1, 18)));
    EXPECT_EQ(m_device.Start(7, Talk(1, 1)).status, 3U);
    EXPECT_EQ(m_device.SendAudio(Hex("01 02 03")), 0U);
    EXPECT_EQ(m_device.Start(7, Talk(2, 18)).status, 0U);

    EXPECT_EQ(Sent(channel), (Lines{"6B: 01 00", "6D: 01 02 03", "6B: 02 00"}));
    EXPECT_THAT(Sent(other), IsEmpty());
    EXPECT_EQ(Heard(), (Lines{"result 7: 0", "result 7: 3", "result 7: 0"}));
    EXPECT_EQ(m_simulated.back().Packets(0x6D).size(), 1U);
    StartOver();
  }
}

TEST_F(LiveTalkTest, OtherDevicesTalkOnTheirOwnConnectionEvenWithAChannelOpen) {
  for (const uint16_t model : {kDvr8011, kSixStreamCamera}) {
    SCOPED_TRACE(model);
    Channel channel = OpenOn(model, 1);
    EXPECT_EQ(m_device.Run(7, Talk(1, 1)).status, 0U);
    EXPECT_EQ(m_device.SendAudio(Hex("01 02 03")), 0U);
    EXPECT_EQ(m_simulated.back().WaitForPacket(0x6D).from->GetRole(), Role::kEvents);
    EXPECT_THAT(Sent(channel), IsEmpty());
    StartOver();
  }
}

TEST_F(LiveTalkTest, AudioOfAnySizeThatFitsOnePacketArrivesWhole) {
  const Channel channel = OpenOn(kNvr, 1);
  m_device.Run(7, Talk(1, 1));
  EXPECT_EQ(m_device.SendAudio(Pattern(65534)), 3U);

  size_t index = 0;
  for (const size_t size : {0U, 320U, 65533U}) {
    EXPECT_EQ(m_device.SendAudio(Pattern(size)), 0U);
    const Packet packet = channel.control->WaitForPacket(0x6D, index++);
    EXPECT_EQ(Get16(packet.bytes, 12), size + 2);
    EXPECT_TRUE(packet.Data() == Pattern(size)) << size;
  }
}

TEST_F(LiveTalkTest, AStartThatCannotBeSentFailsAndLeavesTalkOff) {
  Channel channel = OpenOn(kNvr, 1);
  CSimulatedDevice& device = m_simulated.back();
  device.Ignore(0x71);
  m_device.Start(6, OpenRequest(STREAM_LIVE, 2, MediaID(2)));
  device.WaitForLiveControl(1);

  for (const int number : {0, 3, 65}) EXPECT_EQ(m_device.Start(7, Talk(1, number)).status, 1U);
  EXPECT_EQ(m_device.Start(7, Talk(1, 2)).status, 22U);
  EXPECT_EQ(Heard(), (Lines{"result 7: 1", "result 7: 1", "result 7: 1", "result 7: 22"}));
  EXPECT_EQ(m_device.SendAudio(Hex("AA")), 0U);

  EXPECT_EQ(m_device.Run(7, Talk(1, 1)).status, 0U);
  EXPECT_EQ(Sent(channel), Lines{"6B: 01 00"});
}

TEST_F(LiveTalkTest, AudioReportsALostChannelAndAStopSucceedsAnyway) {
  const Channel channel = OpenOn(kNvr, 1);
  m_device.Run(7, Talk(1, 1));
  channel.control->Close();
  m_host.WaitFor(IsMediaEvent(MID_CLOSED, MediaID(1)));

  EXPECT_THAT(m_device.SendAudio(Hex("AA")), AnyOf(5U, 22U));
  const Command stop = m_device.Start(7, Talk(0, 1));
  EXPECT_EQ(stop.status, 0U);
  EXPECT_EQ(m_device.Await(stop).status, 0U);
}

}  // namespace
}  // namespace karu::test
