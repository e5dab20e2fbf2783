#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include "session/eventtracker.h"
#include "session/objectlist.h"
#include "session/session.h"

namespace karu {

/// A device's one standing connection, which the log calls the event session. It alone answers the
/// connect and reconnect commands, and it carries the object list, events and alarm outputs.
class CDeviceSession final : public CSession {
 public:
  explicit CDeviceSession(ISessionOwner& owner) : CSession(owner, LOGIN_MODE_EVENT, 0) {}

  CommandStatus SendTalk(bool on);
  CommandStatus SendAlarmOut(uint8_t port, bool on);

 private:
  void OnLogin(uint8_t rights) override;
  void OnLoginRefused(CommandStatus status) override;
  CommandStatus OnLogout(ByteSpan data) override;
  CommandStatus OnObjectList(ByteSpan data) override;
  void OnEvent(ByteSpan data) override;
  CommandStatus OnResponse(uint8_t code, ByteSpan data) override;
  void OnReceivePass() override;
  void ReportConnectFailure() override;
  void ReportLoginNotSent() override;
  void ReportDisconnect() override;
  void OnConnectionEnded(bool wasLoggedIn) override;

  CommandStatus OnAlarmOutReply(ByteSpan data);
  void ReportObjectList(CommandStatus status, qavObjects* objects);
  void RaiseEvents(std::vector<HostEvent> events);
  EventContext MakeEventContext() const;

  // Once the session is closed, whatever is queued belongs to the connection that follows it, and
  // these leave it alone.
  std::optional<kr_request_t> TakeFirstOf(std::initializer_list<qav_cmd_t> commands);
  void AnswerFirstOf(std::initializer_list<qav_cmd_t> commands, CommandStatus status);
  void DrainRequests();

  // The session thread's own. All outlast a connection.
  LoginFlags m_loginFlags{};
  AlarmOutStates m_alarmOutState{};
  DeviceClock m_listedClock;  ///< From the last object list.
  CEventTracker m_events;
};

}  // namespace karu
