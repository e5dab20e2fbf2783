#include "tests/support/packets.h"

#include <algorithm>

namespace karu::test {
namespace {

constexpr size_t kMinutesPerDay = 1440;

Bytes DefaultTitle(uint16_t model, size_t index) {
  Bytes text = TextBytes("Title " + std::to_string(index + 1));
  if (model < 0x8001 || model > 0x8004) return text;
  Bytes wide;
  for (const uint8_t letter : text) {
    wide.push_back(letter);
    wide.push_back(0);
  }
  return wide;
}

void PutDaylightDay(Bytes& data, size_t offset, const DaylightDay& day) {
  Put(data, offset, std::array{day.month, day.week, day.weekday, day.hour});
}

void PutTimeOfDay(Bytes& data, size_t offset, uint32_t seconds) {
  Put16(data, offset, seconds / 3600);
  Put16(data, offset + 2, seconds / 60 % 60);
  Put16(data, offset + 4, seconds % 60);
}

}  // namespace

Bytes HeaderOnlyPacket(uint8_t code, uint8_t flags) {
  return {'K', 'X', 'M', 'T', 0, 0, 12, 0, flags, code, 0, 0};
}

Bytes ControlPacket(uint8_t code, ByteSpan data, uint8_t flagByte, uint8_t flags) {
  Bytes packet = HeaderOnlyPacket(code, flags);
  packet.resize(14 + data.size());
  packet[5] = flagByte;
  Put16(packet, 12, data.size() + 2);
  Put(packet, 14, data);
  return packet;
}

Bytes ObjectListData(const ObjectList& list) {
  Bytes data(360);
  Put16(data, 0, list.model);
  data[2] = list.firmwareMinor;
  data[3] = list.firmwareMajor;
  Put(data, 4, list.mac);
  data[12] = list.alarmIns;
  data[13] = list.alarmOuts;
  data[14] = list.channels;
  Put16(data, 18, list.webPort);
  data[20] = list.zone.minutesCode;
  data[21] = static_cast<uint8_t>(list.zone.hours);
  Put32(data, 22, list.clock);
  for (size_t i = 0; i < 16; ++i) {
    Bytes title = i < list.titles.size() ? TextBytes(list.titles[i]) : DefaultTitle(list.model, i);
    title.resize(16);
    Put(data, 28 + 16 * i, title);
  }
  data[284] = list.zone.daylight ? 1 : 0;
  PutDaylightDay(data, 285, list.zone.daylightStart);
  PutDaylightDay(data, 289, list.zone.daylightEnd);
  data[293] = list.zone.daylightMinutes;
  Put16(data, 294, list.firmwareBuild);
  Put16(data, 296, list.cameraType);
  return data;
}

Bytes EventPacket(const DeviceEvent& event) {
  Bytes data(10);
  data[0] = static_cast<uint8_t>(event.type << 4 | event.alarmNumber);
  data[1] = event.state;
  Put16(data, 2, event.channel);
  Put32(data, 4, event.time);
  data[8] = static_cast<uint8_t>(event.zoneHours);
  data[9] = event.zoneMinutesCode;
  return ControlPacket(0x7F, data);
}

Bytes CalendarData(const std::vector<int>& days) {
  Bytes data(32);
  for (const int day : days) data.at(static_cast<size_t>(day)) = 1;
  return data;
}

Bytes DvrDayData(const std::vector<Recording>& recordings) {
  Bytes data(4 * kMinutesPerDay);
  for (const Recording& recording : recordings) {
    const size_t map = recording.event ? 2 * kMinutesPerDay : 0;
    for (size_t minute = recording.start / 60; minute < recording.end / 60; ++minute) {
      const size_t word = map + 2 * minute;
      Put16(data, word, Get16(data, word) | 1U << recording.channel);
    }
  }
  return data;
}

Bytes NvrDayData(const std::vector<Recording>& recordings) {
  Bytes data(4 + 16 * recordings.size());
  Put16(data, 0, recordings.size());
  size_t offset = 4;
  for (const Recording& recording : recordings) {
    PutTimeOfDay(data, offset, recording.start);
    PutTimeOfDay(data, offset + 6, recording.end);
    data[offset + 12] = recording.event ? 2 : 1;
    data[offset + 13] = recording.channel;
    offset += 16;
  }
  return data;
}

Bytes PositionData(uint8_t subCode, const CameraPosition& position) {
  Bytes data(12);
  data[2] = subCode;
  Put16(data, 3, position.pan);
  Put16(data, 5, position.tilt);
  Put16(data, 7, position.zoom);
  data[9] = static_cast<uint8_t>(position.direction);
  data[10] = static_cast<uint8_t>(position.invert);
  return data;
}

Bytes FrameBytes(const Frame& frame) {
  Bytes bytes(40 + frame.data.size());
  Put32(bytes, 0, frame.claimedSize.value_or(frame.data.size()));
  Put32(bytes, 4, frame.second);
  bytes[8] = static_cast<uint8_t>(frame.channel << 4 | frame.kind << 2 | frame.frameType);
  bytes[9] = static_cast<uint8_t>((frame.lines480 ? 0 : 0x80) | frame.resolution << 5 | frame.fps);
  bytes[10] = frame.statusBits;
  bytes[11] = frame.codec;
  Put32(bytes, 12, frame.tick);
  bytes[16] = frame.byte16;
  bytes[18] = frame.channel;
  Put(bytes, 40, frame.data);
  return bytes;
}

Bytes MediaPacket(uint8_t code, ByteSpan payload, bool last, uint8_t sequence) {
  Bytes packet = HeaderOnlyPacket(code, last ? 0x30 : 0x20);
  packet.resize(12 + payload.size());
  packet[5] = static_cast<uint8_t>(packet.size() >> 16);
  Put16(packet, 6, packet.size());
  packet[10] = sequence;
  Put(packet, 12, payload);
  return packet;
}

std::vector<Bytes> MediaPacketList(uint8_t code, ByteSpan frame, size_t payload) {
  std::vector<Bytes> packets;
  do {
    const size_t size = std::min(payload, frame.size());
    const auto sequence = static_cast<uint8_t>(packets.size() % 128);
    packets.push_back(MediaPacket(code, frame.first(size), size == frame.size(), sequence));
    frame = frame.subspan(size);
  } while (!frame.empty());
  return packets;
}

Bytes MediaPackets(uint8_t code, ByteSpan frame, size_t payload) {
  Bytes all;
  for (const Bytes& packet : MediaPacketList(code, frame, payload)) {
    all.insert(all.end(), packet.begin(), packet.end());
  }
  return all;
}

}  // namespace karu::test
