// The stage of the tests whose commands travel over a live channel's control connection.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "tests/plugin/fixture.h"

namespace karu::test {

constexpr uint8_t kPositionRequest = 0x5D;
constexpr uint8_t kPtzRequest = 0x61;

inline PtzControlBlock Ptz(int channel, uint32_t operation, uint32_t speed = 0) {
  return {.objectID = ChannelID(channel), .nOperation = operation, .nSpeed = speed};
}

inline CameraMenuBlock MenuKey(int channel, uint32_t key) {
  return {.objectID = ChannelID(channel), .nKey = key};
}

inline HptzBlock Preset(int channel, uint32_t number, uint32_t kind = HPTZ_PRESET) {
  return {.objectID = ChannelID(channel), .nKind = kind, .nNumber = number};
}

inline PositionBlock Position(int channel, int32_t pan = 0, int32_t tilt = 0, int32_t zoom = 0) {
  return {.objectID = ChannelID(channel), .nPan = pan, .nTilt = tilt, .nZoom = zoom};
}

/// On a screen of 704 x 480.
inline AreaZoomBlock Area(int channel, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {ChannelID(channel), 0, x1, y1, x2, y2, 704, 480};
}

inline AreaZoomBlock HistoryEntry(int channel, int32_t index) {
  return {.objectID = ChannelID(channel), .nHistoryIndex = index};
}

class LiveChannelTest : public PluginTest {
 protected:
  struct Channel {
    int number;  ///< Counted from 1.
    CConnection* control;
    size_t packetsSeen = 0;
  };

  static uint32_t MediaID(int channel) { return 100 + static_cast<uint32_t>(channel); }

  /// Returns when a network recorder's camera type has arrived too. The history is empty then.
  Channel Open(int number) {
    const CSimulatedDevice& device = m_simulated.back();
    m_device.OpenLive(number, MediaID(number));
    Channel channel = {number, device.Connections(Port::kControl, Role::kLive).back()};
    if (device.Settings().objects.model >= kNvr) channel.control->WaitForPacket(0x73);
    Sent(channel);
    m_host.Clear();
    return channel;
  }

  /// Connects to a device, and opens one of its channels.
  Channel OpenOn(uint16_t model, int number, uint16_t cameraType = 0) {
    Connect({.objects = {.model = model, .cameraType = cameraType}});
    return Open(number);
  }

  /// The requests on the channel since the last call, each as "code: data". A command makes the
  /// round trip first, so nothing earlier is still under way in either direction.
  Lines Sent(Channel& channel) {
    m_device.Run(QAV_CMD_HPTZ_MOVE, Preset(channel.number, kRoundTripPreset));
    const std::vector<Packet> packets = channel.control->Packets();
    Lines lines;
    for (; channel.packetsSeen < packets.size(); ++channel.packetsSeen) {
      const Packet& packet = packets[channel.packetsSeen];
      if (packet.code == 0x71 || packet.code == 0x73 || packet.code == 0x51) continue;
      ExpectHeader(packet, channel.number);
      if (packet.code == kPtzRequest && packet.Data().at(3) == kRoundTripPreset) continue;
      lines.push_back(ToHex(Bytes{packet.code}) + ": " + ToHex(packet.Data()));
    }
    return lines;
  }

  /// The results and events since the last call, without the round trips. It clears the history.
  Lines Heard() {
    Lines lines;
    for (const Record& record : m_host.History()) {
      if (record.kind == Record::kVideo || IsRoundTrip(record)) continue;
      if (IsEvent(113)(record)) {
        lines.emplace_back(record.As<areazoomEvent>().nState == 1 ? "started" : "ended");
      } else {
        lines.push_back(record.Describe());
      }
    }
    m_host.Clear();
    return lines;
  }

  /// A move's start event comes from the thread that sent its request, and its answer from the
  /// one that read the camera's reply, so either may come first.
  static testing::Matcher<Lines> StartedAndAnswered(uint32_t cmd) {
    return testing::UnorderedElementsAre("started", "result " + std::to_string(cmd) + ": 0");
  }

  /// The same at the head of `lines`, and `afterwards` behind them.
  static void ExpectStartedAndAnswered(const Lines& lines, uint32_t cmd, const Lines& afterwards) {
    ASSERT_GE(lines.size(), 2U) << testing::PrintToString(lines);
    EXPECT_THAT(Lines(lines.begin(), lines.begin() + 2), StartedAndAnswered(cmd));
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), afterwards);
  }

  /// The command is accepted, and succeeds with a copy of its own block.
  template <typename Block>
  void ExpectDone(uint32_t cmd, const Block& block) {
    const Command command = m_device.Start(cmd, block);
    ASSERT_EQ(command.status, 0U);
    const Record result = m_device.Await(command);
    EXPECT_EQ(result.code, cmd);
    EXPECT_EQ(result.deviceID, kDeviceID);
    EXPECT_EQ(result.status, 0U);
    EXPECT_EQ(result.data, BytesOf(block));
  }

 private:
  static constexpr uint8_t kRoundTripPreset = 0xEE;

  static bool IsRoundTrip(const Record& record) {
    return IsResult(QAV_CMD_HPTZ_MOVE)(record) &&
           record.As<HptzBlock>().nNumber == kRoundTripPreset;
  }

  static void ExpectHeader(const Packet& packet, int number) {
    const auto index = static_cast<uint8_t>(number - 1);
    Bytes header = Hex("'KXMT' 00 30 0C00 11 00 00 80");
    header[4] = index;
    header[5] |= index & 0x0F;
    if (packet.code == 0x6B) header[8] = 0x19;
    header[9] = packet.code;
    header[11] |= index;
    EXPECT_EQ(ToHex(Slice(packet.bytes, 0, 12)), ToHex(header));
  }
};

}  // namespace karu::test
