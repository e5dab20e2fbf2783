// From a device's event packets to host events, and their repeats while an alarm or motion lasts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "karu/codes.h"
#include "karu/events.h"
#include "session/deviceclock.h"
#include "wire/bytes.h"
#include "wire/devicetype.h"

namespace karu {

/// Milliseconds that must pass between two reports of one alarm or motion, for all devices.
inline constinit std::atomic<uint32_t> g_motionInterval = 1000;
inline constinit std::atomic<uint32_t> g_alarmInterval = 1000;

/// The device, and the moment at which an event is handled.
struct EventContext {
  DeviceType type;
  ucObjectID objectID;
  std::string model;
  std::string address;
  DeviceClock clock;
  uint32_t tick;
  uint32_t now;
};

struct HostEvent {
  qav_event_t code;
  qavDeviceEvent record;
};

struct VideoLossChange {
  uint32_t channel;
  bool lost;
};

/// A start that passed its gate. Its slot takes the tick count once the host has heard of it, so
/// that the time a host takes over the events does not shorten the gate.
struct PassedStart {
  bool isAlarm;
  uint32_t slot;
  uint32_t bit;
  uint32_t deviceTime;
};

struct EventOutcome {
  std::vector<HostEvent> events;
  std::optional<VideoLossChange> videoLoss;
  std::optional<PassedStart> passed;
};

/// Remembers which alarms and motions are on. For one thread.
class CEventTracker {
 public:
  EventOutcome OnEvent(ByteSpan data, const EventContext& context);

  /// After the events of its packet were raised.
  void OnRaised(const std::optional<PassedStart>& passed, uint32_t tick);

  /// The repeats of the alarms and the motion of one index that are due.
  std::vector<HostEvent> Repeat(const EventContext& context, uint32_t index);

 private:
  struct Slot {
    uint32_t active = 0;  ///< One bit for each alarm that is on; for motion, only the lowest.
    std::optional<uint32_t> tick;  ///< Of the last report.
    uint32_t time = 0;             ///< The device's, of the last report.

    bool IsGateOpen(uint32_t nowTick, uint32_t interval) const;
    void Start(uint32_t bit, uint32_t nowTick, uint32_t deviceTime);

    /// True, with the slot moved on to now, when a repeat is due.
    bool Advance(uint32_t nowTick, uint32_t interval);
  };

  struct Packet;
  class CEventList;

  std::optional<PassedStart> OnAlarm(const Packet& packet, const EventContext& context,
                                     CEventList& out);
  std::optional<PassedStart> OnMotion(const Packet& packet, const EventContext& context,
                                      CEventList& out);
  std::optional<VideoLossChange> OnVideoLoss(const Packet& packet, const EventContext& context,
                                             CEventList& out);

  std::array<Slot, kMaxChannels> m_alarms;  ///< By channel on a network recorder, else by alarm.
  std::array<Slot, kMaxChannels> m_motions;
};

}  // namespace karu
