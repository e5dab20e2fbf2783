#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "discovery/ddnslookup.h"
#include "karu/karu.h"
#include "platform/lock.h"
#include "platform/taskthread.h"
#include "session/connection.h"
#include "session/controlframer.h"
#include "session/deviceclock.h"
#include "session/sessionowner.h"
#include "session/sessionrequests.h"

namespace karu {

/// What a session takes over from its device when it is opened.
struct SessionSettings {
  qavDeviceInfo deviceInfo;
  DeviceClock clock;
  AuthorityClaim claim;  ///< Search sessions only.
};

/// One control connection to a device, with a thread that connects, logs in, receives and, when
/// asked to, reconnects. Derived classes handle the replies.
///
/// The public operations are for any thread, the session's own included; the protected ones, unless
/// they say otherwise, for the session's thread. Always owned by a shared_ptr.
class CSession : public std::enable_shared_from_this<CSession> {
 public:
  virtual ~CSession() = default;
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  /// Replaces what the session is doing. Never blocks. Fails only when no thread can be started.
  virtual CommandStatus Open(const SessionSettings& settings);

  /// The half of Close that never blocks. From here on the session sends nothing, and leaves alone
  /// what belongs to a later connection.
  virtual void Stop();

  /// The half of Close that waits until the session has reported its end, unless the caller is
  /// inside one of its sink calls. No lock may be held.
  virtual void Join();

  void Close() {
    Stop();
    Join();
  }

  /// While it is, the session has yet to report the end of its connection.
  bool IsLoggedIn() const { return m_loggedIn; }

  CommandStatus GetObjectListMethod();

  /// At most Request::kMaxData bytes. For a device session or a live session.
  CommandStatus SendAudio(ByteSpan audio);

  /// Handles one packet; any other status than QAV_OK ends the connection. Session thread.
  CommandStatus OnReceive(const ControlPacket& packet);

 protected:
  CSession(ISessionOwner& owner, LoginMode loginMode, uint32_t channel);

  /// Whether a packet is to be passed over as if it had not come.
  virtual bool Ignores(const ControlPacket& /*packet*/) const { return false; }

  /// `rights` are the four bits that the device grants.
  virtual void OnLogin(uint8_t rights) = 0;
  virtual void OnLoginRefused(CommandStatus status) = 0;
  virtual CommandStatus OnLogout(ByteSpan data);
  virtual CommandStatus OnObjectList(ByteSpan /*data*/) { return QAV_OK; }
  virtual void OnEvent(ByteSpan /*data*/) {}
  virtual CommandStatus OnResponse(uint8_t code, ByteSpan data) = 0;

  /// After every receive, also one that timed out.
  virtual void OnReceivePass() {}

  // Why a connection ends, where the host did not close it.
  virtual void ReportConnectFailure() {}
  virtual void ReportLoginNotSent() {}
  virtual void ReportDisconnect() {}

  /// After every connection, made or not.
  virtual void OnConnectionEnded(bool wasLoggedIn) = 0;

  /// Sends once logged in, and logs `failureLine`, if any, when that fails. Any thread.
  CommandStatus SendPacket(const Request& request, const char* failureLine = nullptr);
  CommandStatus SendPacket(const Request& request, SessionTag tag, const char* failureLine);

  // Any thread.
  SessionTag Tag() const;
  DeviceType Type() const { return m_owner.GetDeviceType(); }
  DeviceClock Clock() const { return m_clock.Get(); }

  /// Logs a logout reply's kind, and forgets the session byte where it says so.
  CommandStatus HandleLogoutKind(uint32_t kind);

  /// Ends the session for good, after the present packet.
  void GiveUp() { m_givenUp = true; }

  /// GiveUp, and hang up at once.
  void HangUp();

  bool WillReconnect() const;
  bool IsClosed() const { return m_stop->IsSet(); }

  /// False when the session was closed meanwhile.
  bool Pause(uint32_t ms) const { return !m_stop->Wait(ms); }

  /// Runs `function`, which calls no sink, either wholly before a Stop or not at all.
  template <class Function>
  void UnlessClosed(Function function) {
    const CScopedLock lock(m_stopLock);
    if (!IsClosed()) function();
  }

  /// Keeps the session and its device alive. Any thread.
  std::shared_ptr<void> KeepAlive();

  const SessionSettings& Settings() const { return m_settings; }

  /// Where the device is now, which a DDNS answer may have changed.
  const std::string& Address() const { return m_address; }
  uint32_t Port() const { return m_port; }

  static constexpr uint8_t kLoginReply = 0x72;
  static constexpr uint8_t kLogoutReply = 0x76;

  ISessionOwner& m_owner;
  const LoginMode m_loginMode;
  const uint32_t m_channel;  ///< From 0.

 private:
  // runloop.cpp
  void Run(const SessionSettings& settings, const CTaskThread::StopSignal& stop);
  void RunConnection(CDdnsLookup& ddns);
  bool LookUpAddress(CDdnsLookup& ddns);
  bool Connect(const std::shared_ptr<CConnection>& connection);
  void ReceiveLoop(CConnection& connection);
  uint32_t ReceiveTimeout() const;
  bool DispatchPackets(CControlFramer& framer);
  void LogHandlerFailure(uint8_t code, CommandStatus status) const;
  bool CheckHeartBeat();
  void CloseSocket();
  void EndConnection();

  // session.cpp
  CommandStatus Transmit(const Request& request, SessionTag tag, bool needsLogin);
  CommandStatus Login();
  void SendHeartBeat();
  CommandStatus OnLoginReply(const ControlPacket& packet);

  CLock m_stopLock;  // Orders Open and Stop with UnlessClosed.
  CTaskThread m_thread;
  CGuarded<std::shared_ptr<CConnection>> m_connection;
  CGuarded<DeviceClock> m_clock;
  std::atomic<bool> m_loggedIn = false;
  std::atomic<uint8_t> m_flagByte = 0;
  std::atomic<uint8_t> m_sessionByte = 0;

  // The session thread's own.
  CTaskThread::StopSignal m_stop;
  SessionSettings m_settings{};
  std::string m_address;
  uint32_t m_port = 0;
  bool m_givenUp = false;
  uint32_t m_lastHeartBeatTick = 0;
  uint32_t m_missedHeartBeats = 0;
};

}  // namespace karu
