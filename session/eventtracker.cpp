#include "session/eventtracker.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/log.h"
#include "wire/text.h"

namespace karu {
namespace {

constexpr Field<uint8_t> kTypeAndAlarm{0};
constexpr Field<uint8_t> kState{1};
constexpr Field<uint16_t> kChannel{2};
constexpr Field<uint32_t> kTime{4};
constexpr Field<uint8_t> kZoneHours{8};
constexpr Field<uint8_t> kZoneMinutes{9};

enum EventType : uint8_t { kAlarmInput = 1, kMotion = 2, kVideoLoss = 4, kDiskStatus = 8 };

constexpr uint8_t kStarted = 1;
constexpr uint8_t kVideoBack = 2;
constexpr uint32_t kAlarmNumbers = 16;

uint32_t EventTime(const ByteReader& in, const EventContext& context) {
  if (in[kTime] == 0) return context.now;
  if (!context.type.IsType8011()) return in[kTime];
  return context.clock.EventTime(in[kTime], DeviceZone::FromWire(in[kZoneHours], in[kZoneMinutes]));
}

}  // namespace

struct CEventTracker::Packet {
  uint8_t alarm;  ///< From 0, like the channel.
  uint8_t state;
  uint16_t channel;
  uint32_t time;
};

/// Builds the records. Alarms, channels and slots are counted from 0 here, and from 1 in a record.
class CEventTracker::CEventList {
 public:
  explicit CEventList(const EventContext& context) : m_context(context) {}

  void AddDeviceEvent(DeviceEventKind kind, std::string_view text, uint32_t object, uint32_t time) {
    const ObjectType type = m_context.type.HasChannels() ? OBJECT_CHANNEL : OBJECT_VIDEO_STREAM;
    qavDeviceEvent& record = Add(QAV_EVT_DEVICE_EVENT, type, object, time);
    record.nKind = kind;
    SetText(record.szSource, m_context.model);
    SetText(record.szText, text);
  }

  /// A camera's alarm goes to each of its streams.
  void AddAlarm(uint32_t alarm, uint32_t slot, uint32_t time) {
    char text[sizeof(qavDeviceEvent::szText)];
    FormatText(text, "Alarm %u", alarm + 1);
    AddDeviceEvent(EVENT_ALARM_IN, text, m_context.type.IsTypeCamera() ? 0 : slot, time);
    ForFurtherStreams([&](uint32_t stream) { AddDeviceEvent(EVENT_ALARM_IN, text, stream, time); });
  }

  void AddAlarmInput(uint32_t alarm, uint32_t time) {
    Add(QAV_EVT_ALARM, OBJECT_ALARM_IN, alarm, time);
  }

  void AddAlarmInputCopies(uint32_t time) {
    ForFurtherStreams([&](uint32_t stream) { AddAlarmInput(stream, time); });
  }

  void AddMotion(uint32_t channel, uint32_t time) {
    AddDeviceEvent(EVENT_MOTION, "Motion Detection", channel, time);
  }

  void AddMotionCopies(uint32_t time) {
    ForFurtherStreams([&](uint32_t stream) { AddMotion(stream, time); });
  }

  std::vector<HostEvent> Take() { return std::move(m_events); }

 private:
  qavDeviceEvent& Add(qav_event_t code, ObjectType type, uint32_t object, uint32_t time) {
    qavDeviceEvent record{.objectID = m_context.objectID, .nTime = time};
    record.objectID.bType = type;
    record.objectID.bGroup = 1;
    record.objectID.bIndex = static_cast<uint8_t>(object + 1);
    m_events.push_back({code, record});
    return m_events.back().record;
  }

  template <class Function>
  void ForFurtherStreams(Function function) const {
    for (uint32_t stream = 1; stream < m_context.type.ProfileStreams(); ++stream) function(stream);
  }

  const EventContext& m_context;
  std::vector<HostEvent> m_events;
};

bool CEventTracker::Slot::IsGateOpen(uint32_t nowTick, uint32_t interval) const {
  return !tick || nowTick - *tick > interval || nowTick < *tick;
}

void CEventTracker::Slot::Start(uint32_t bit, uint32_t nowTick, uint32_t deviceTime) {
  active |= 1U << bit;
  tick = nowTick;
  time = deviceTime;
}

bool CEventTracker::Slot::Advance(uint32_t nowTick, uint32_t interval) {
  if (active == 0 || !IsGateOpen(nowTick, interval)) return false;
  time += (nowTick - tick.value_or(nowTick)) / 1000;
  tick = nowTick;
  return true;
}

EventOutcome CEventTracker::OnEvent(ByteSpan data, const EventContext& context) {
  const ByteReader in(data);
  if (!in.Has(kZoneMinutes)) return {};
  const uint8_t type = Bits(in[kTypeAndAlarm], 4, 4);
  const Packet packet{.alarm = Bits(in[kTypeAndAlarm], 0, 4),
                      .state = in[kState],
                      .channel = in[kChannel],
                      .time = EventTime(in, context)};

  CEventList out(context);
  std::optional<VideoLossChange> videoLoss;
  std::optional<PassedStart> passed;
  switch (type) {
    case kAlarmInput: passed = OnAlarm(packet, context, out); break;
    case kMotion: passed = OnMotion(packet, context, out); break;
    case kVideoLoss: videoLoss = OnVideoLoss(packet, context, out); break;
    case kDiskStatus: Log("[KARU Evt] DVR HDD Status\r\n"); break;
    default:
      Log("[KARU Evt] Unknown Event! nEventType = %d | bType:0x%02X bCmd::0x%02X wChan:%d\r\n",
          type, in[kTypeAndAlarm], packet.state, packet.channel);
  }
  return {out.Take(), videoLoss, passed};
}

void CEventTracker::OnRaised(const std::optional<PassedStart>& passed, uint32_t tick) {
  if (!passed) return;
  (passed->isAlarm ? m_alarms : m_motions)[passed->slot].Start(passed->bit, tick,
                                                               passed->deviceTime);
}

std::optional<PassedStart> CEventTracker::OnAlarm(const Packet& packet, const EventContext& context,
                                                  CEventList& out) {
  const uint32_t index = context.type.IsTypeNvr() ? packet.channel : packet.alarm;
  if (index >= kMaxChannels) return std::nullopt;
  Slot& slot = m_alarms[index];
  if (packet.state != kStarted) {
    slot.active &= ~(1U << packet.alarm);
    return std::nullopt;
  }

  Log("[KARU Evt] Alarm Event Alarm Num:%d [IP:%s]\r\n", packet.alarm + 1, context.address.c_str());
  std::optional<PassedStart> passed;
  if (slot.IsGateOpen(context.tick, g_alarmInterval)) {
    out.AddAlarm(packet.alarm, index, packet.time);
    out.AddAlarmInput(packet.alarm, packet.time);
    passed = {.isAlarm = true, .slot = index, .bit = packet.alarm, .deviceTime = packet.time};
  }
  // The copies for a camera's further streams pass a closed gate too.
  out.AddAlarmInputCopies(packet.time);
  return passed;
}

std::optional<PassedStart> CEventTracker::OnMotion(const Packet& packet,
                                                   const EventContext& context, CEventList& out) {
  if (packet.channel >= kMaxChannels) return std::nullopt;
  Slot& slot = m_motions[packet.channel];
  if (packet.state != kStarted) {
    slot.active = 0;
    return std::nullopt;
  }

  Log("[KARU Evt] Motion Event ChannelNum:%d [IP:%s]\r\n", packet.channel + 1,
      context.address.c_str());
  std::optional<PassedStart> passed;
  if (slot.IsGateOpen(context.tick, g_motionInterval)) {
    out.AddMotion(packet.channel, packet.time);
    passed = {.isAlarm = false, .slot = packet.channel, .bit = 0, .deviceTime = packet.time};
  }
  out.AddMotionCopies(packet.time);
  return passed;
}

std::optional<VideoLossChange> CEventTracker::OnVideoLoss(const Packet& packet,
                                                          const EventContext& context,
                                                          CEventList& out) {
  if (packet.channel >= kMaxChannels) return std::nullopt;
  if (packet.state == kStarted) {
    Log("[KARU Evt] Video Loss Start ChannelNum:%d [IP:%s]\r\n", packet.channel + 1,
        context.address.c_str());
    out.AddDeviceEvent(EVENT_VIDEO_LOSS, "Video Loss", packet.channel, packet.time);
    // A camera that has gone cannot end its motion.
    if (context.type.IsTypeNvr()) m_motions[packet.channel].active = 0;
    return VideoLossChange{packet.channel, true};
  }
  if (packet.state == kVideoBack) {
    Log("[KARU Evt] Video Loss End ChannelNum:%d [IP:%s]\r\n", packet.channel + 1,
        context.address.c_str());
    out.AddDeviceEvent(EVENT_VIDEO_BACK, "Video In", packet.channel, packet.time);
    return VideoLossChange{packet.channel, false};
  }
  return std::nullopt;
}

std::vector<HostEvent> CEventTracker::Repeat(const EventContext& context, uint32_t index) {
  CEventList out(context);
  if (Slot& slot = m_alarms[index]; slot.Advance(context.tick, g_alarmInterval)) {
    const auto forActiveAlarms = [&slot](auto function) {
      for (uint32_t alarm = 0; alarm < kAlarmNumbers; ++alarm) {
        if ((slot.active >> alarm & 1) != 0) function(alarm);
      }
    };
    forActiveAlarms([&](uint32_t alarm) { out.AddAlarm(alarm, index, slot.time); });
    forActiveAlarms([&](uint32_t alarm) { out.AddAlarmInput(alarm, slot.time); });
    out.AddAlarmInputCopies(slot.time);
  }
  if (Slot& slot = m_motions[index]; slot.Advance(context.tick, g_motionInterval)) {
    out.AddMotion(index, slot.time);
    out.AddMotionCopies(slot.time);
  }
  return out.Take();
}

}  // namespace karu
