#include "session/devicesession.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/log.h"
#include "wire/text.h"

namespace karu {
namespace {

constexpr uint8_t kAlarmOutReply = 0x64;
constexpr uint8_t kTalkReply = 0x6C;

/// Before the device counts as logged in, and so before it is asked for any stream.
constexpr uint32_t kPauseAfterLoginMs = 200;

constexpr qav_cmd_t kConnectCommands[] = {QAV_CMD_DEVICE_CONNECT, QAV_CMD_DEVICE_RECONNECT,
                                          QAV_CMD_DEVICE_CONNECT2, QAV_CMD_DEVICE_RECONNECT2};

bool IsAlarmOutPort(uint8_t port) { return port >= 1 && port <= 4; }

const char* NameOf(qav_cmd_t cmd) {
  switch (cmd) {
    case QAV_CMD_DEVICE_CONNECT: return "Connect";
    case QAV_CMD_DEVICE_CONNECT2: return "Connect2";
    case QAV_CMD_DEVICE_RECONNECT: return "Reconnect";
    case QAV_CMD_DEVICE_RECONNECT2: return "Reconnect2";
    default: return "ObjectList";
  }
}

qavDeviceEvent AlarmOutEvent(ucObjectID device, uint8_t port, bool on, uint32_t time) {
  qavDeviceEvent event{.nKind = EVENT_ALARM_OUT, .objectID = device, .nState = on, .nTime = time};
  event.objectID.bType = OBJECT_ALARM_OUT;
  event.objectID.bGroup = 1;
  event.objectID.bIndex = port;
  FormatText(event.szSource, "AlarmOut Port-%d", port);
  SetText(event.szText, TextOf(event.szSource));
  return event;
}

}  // namespace

CommandStatus CDeviceSession::SendTalk(bool on) {
  return SendPacket(TalkRequest(on), "[KARU Send] Talk Error!\r\n");
}

CommandStatus CDeviceSession::SendAlarmOut(uint8_t port, bool on) {
  if (!IsAlarmOutPort(port)) return QAV_ERR_INVALID_PARAM;
  return SendPacket(AlarmOutRequest(port, on), "[KARU Send] AlarmOut(Relay)Control Error!\r\n");
}

void CDeviceSession::OnLogin(uint8_t rights) {
  const auto has = [rights](unsigned bit) { return Bits(rights, bit, 1) != 0; };
  m_loginFlags = {has(0), has(1), has(2), !has(3)};
  Log("[KARU Device-Receive] Login Success!\r\n");

  // A command that waits is answered by the object list, not here.
  const bool wasAskedFor = std::ranges::any_of(kConnectCommands, [this](qav_cmd_t cmd) {
    return m_owner.FindNthRequest(cmd, 0).has_value();
  });
  if (!wasAskedFor && !IsClosed()) m_owner.ReportEvent(QAV_EVT_DEVICE_CONNECTED);

  GetObjectListMethod();
  Pause(kPauseAfterLoginMs);
  UnlessClosed([this] { m_owner.SetLoggedIn(true); });
}

void CDeviceSession::OnLoginRefused(CommandStatus status) {
  AnswerFirstOf({QAV_CMD_DEVICE_RECONNECT, QAV_CMD_DEVICE_RECONNECT2, QAV_CMD_DEVICE_CONNECT,
                 QAV_CMD_DEVICE_CONNECT2},
                status);
}

void CDeviceSession::ReportLoginNotSent() { OnLoginRefused(QAV_ERR_CONNECT); }

void CDeviceSession::ReportConnectFailure() {
  AnswerFirstOf({QAV_CMD_DEVICE_CONNECT, QAV_CMD_DEVICE_CONNECT2, QAV_CMD_DEVICE_RECONNECT,
                 QAV_CMD_DEVICE_RECONNECT2},
                QAV_ERR_CONNECT);
  DrainRequests();
}

void CDeviceSession::ReportDisconnect() {
  if (!IsLoggedIn() || IsClosed()) return;
  m_owner.ReportEvent(QAV_EVT_DEVICE_DISCONNECTED);
  DrainRequests();
}

void CDeviceSession::OnConnectionEnded(bool wasLoggedIn) {
  if (!wasLoggedIn) return;
  m_owner.SetLoggedIn(false);
  m_owner.SetTalkState(0);
}

CommandStatus CDeviceSession::OnLogout(ByteSpan data) {
  const CommandStatus status = CSession::OnLogout(data);
  Log("[KARU Disconnect] ControlSession Disconnect!\r\n");
  HangUp();
  m_loginFlags = {false, false, false, m_loginFlags.back()};
  m_alarmOutState = {};

  // After any other status the run loop reports the connection as lost.
  if (status == QAV_OK && !IsClosed()) {
    DrainRequests();
    m_owner.ReportEvent(QAV_EVT_DEVICE_DISCONNECTED);
  }
  return status;
}

CommandStatus CDeviceSession::OnObjectList(ByteSpan data) {
  std::optional<ObjectList> list = ReadObjectList(data, {.deviceID = m_owner.GetDeviceID(),
                                                         .address = Address(),
                                                         .port = Port(),
                                                         .loginFlags = m_loginFlags,
                                                         .alarmOutState = m_alarmOutState});
  if (!list) {
    ReportObjectList(QAV_ERR_FAIL, nullptr);
    return QAV_ERR_FAIL;
  }

  m_listedClock = list->clock;
  m_loginFlags = list->loginFlags;
  UnlessClosed([&] {
    m_owner.SetDeviceType(list->type, list->clock);
    if (list->info) m_owner.SetObjectInfo(*list->info);
  });

  qavObjects objects{.nKind = list->kind,
                     .nCount = static_cast<uint32_t>(list->objects.size()),
                     .pObjects = list->info ? list->objects.data() : nullptr,
                     .tzi = list->clock.tzi};
  const CommandStatus status = list->info ? QAV_OK : QAV_ERR_NOT_SUPPORTED;
  ReportObjectList(status, &objects);
  return status;
}

void CDeviceSession::ReportObjectList(CommandStatus status, qavObjects* objects) {
  const std::string address(TextOf(Settings().deviceInfo.szAddress));
  const std::optional<kr_request_t> request =
      TakeFirstOf({QAV_CMD_DEVICE_CONNECT, QAV_CMD_DEVICE_CONNECT2, QAV_CMD_DEVICE_RECONNECT,
                   QAV_CMD_DEVICE_RECONNECT2, QAV_CMD_OBJECT_LIST});
  if (request) {
    const bool getsList = request->key.nCmd == QAV_CMD_OBJECT_LIST && status == QAV_OK;
    m_owner.Answer(*request, status, getsList ? objects : nullptr);
    Log("[KARU ZUL] Response %s [%s]\n", NameOf(request->key.nCmd), address.c_str());
  } else if (objects != nullptr && !IsClosed()) {
    m_owner.ReportEvent(QAV_EVT_OBJECT_LIST, objects);
    Log("[KARU ZUL] Event ObjectList [%s]\n", address.c_str());
  }
}

void CDeviceSession::OnEvent(ByteSpan data) {
  EventOutcome outcome = m_events.OnEvent(data, MakeEventContext());
  RaiseEvents(std::move(outcome.events));
  m_events.OnRaised(outcome.passed, TickCount());
  if (outcome.videoLoss && !IsClosed()) {
    m_owner.SetVideoLoss(outcome.videoLoss->channel, outcome.videoLoss->lost);
  }
}

void CDeviceSession::OnReceivePass() {
  if (!m_owner.IsLoggedIn()) return;
  EventContext context = MakeEventContext();
  // Each index reads the clock anew, after the host has heard of the repeats before it.
  for (uint32_t index = 0; index < kMaxChannels && !IsClosed(); ++index) {
    context.tick = TickCount();
    RaiseEvents(m_events.Repeat(context, index));
  }
}

void CDeviceSession::RaiseEvents(std::vector<HostEvent> events) {
  for (HostEvent& event : events) {
    if (IsClosed()) return;
    m_owner.ReportEvent(event.code, &event.record);
  }
}

EventContext CDeviceSession::MakeEventContext() const {
  return {.type = Type(),
          .objectID = m_owner.GetObjectID(),
          .model = m_owner.GetModelName(),
          .address = Address(),
          .clock = m_listedClock,
          .tick = TickCount(),
          .now = CurrentTime()};
}

CommandStatus CDeviceSession::OnResponse(uint8_t code, ByteSpan data) {
  switch (code) {
    case kAlarmOutReply: Log("[KARU Res] AlarmOut On/Off (0x64)\r\n"); return OnAlarmOutReply(data);
    case kTalkReply: Log("[KARU Res] Talk On/Off (0x6C)\r\n"); return QAV_OK;
    default: Log("[KARU Res] Device Unknown Response (0x%02X)\r\n", code); return QAV_OK;
  }
}

CommandStatus CDeviceSession::OnAlarmOutReply(ByteSpan data) {
  constexpr Field<uint8_t> kState{0};
  constexpr Field<uint8_t> kPort{1};
  constexpr Field<int32_t> kTime{2};
  constexpr uint8_t kOn = 0;
  constexpr uint8_t kOff = 1;
  constexpr uint8_t kRefused = 0xCF;  // In place of the port.

  const ByteReader reply(data);
  if (!reply.Has(kPort)) return QAV_OK;
  const uint8_t port = reply[kPort];
  if (port == kRefused) {
    m_owner.Complete({QAV_CMD_ALARM_OUT_CONTROL}, QAV_ERR_LOGIN_8);
    return QAV_OK;
  }
  if (!IsAlarmOutPort(port) || reply[kState] > kOff) {
    m_owner.Complete({QAV_CMD_ALARM_OUT_CONTROL}, QAV_ERR_INVALID_PARAM);
    return QAV_ERR_INVALID_PARAM;
  }

  const bool on = reply[kState] == kOn;
  m_alarmOutState[port - 1U] = on;
  m_owner.Complete({QAV_CMD_ALARM_OUT_CONTROL});
  const bool hasTime = reply.Has(kTime) && reply[kTime] > 0;
  const uint32_t time = hasTime ? static_cast<uint32_t>(reply[kTime]) : CurrentTime();
  RaiseEvents({{QAV_EVT_DEVICE_EVENT, AlarmOutEvent(m_owner.GetObjectID(), port, on, time)}});
  return QAV_OK;
}

std::optional<kr_request_t> CDeviceSession::TakeFirstOf(std::initializer_list<qav_cmd_t> commands) {
  std::optional<kr_request_t> request;
  UnlessClosed([&] {
    for (const qav_cmd_t cmd : commands) {
      if (!request) request = m_owner.TakeRequest({cmd});
    }
  });
  return request;
}

void CDeviceSession::AnswerFirstOf(std::initializer_list<qav_cmd_t> commands,
                                   CommandStatus status) {
  if (std::optional<kr_request_t> request = TakeFirstOf(commands)) m_owner.Answer(*request, status);
}

void CDeviceSession::DrainRequests() {
  UnlessClosed([this] { m_owner.DrainRequests(); });
}

}  // namespace karu
