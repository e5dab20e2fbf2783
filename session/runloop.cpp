// A session's thread: one connection after another, each from its connect to its end.
#include <array>
#include <new>

#include "platform/clock.h"
#include "platform/log.h"
#include "session/session.h"
#include "wire/text.h"

namespace karu {
namespace {

constexpr uint32_t kPauseBeforeConnectMs = 10;
constexpr uint32_t kConnectTimeoutMs = 10'000;
constexpr uint32_t kHeartBeatPeriodMs = 5000;
constexpr uint32_t kMaxMissedHeartBeats = 5;
constexpr size_t kReceiveSize = 4096;
constexpr size_t kMaxAddressLength = 127;

}  // namespace

void CSession::Run(const SessionSettings& settings, const CTaskThread::StopSignal& stop) {
  m_stop = stop;
  m_settings = settings;
  m_address = TextOf(settings.deviceInfo.szAddress).substr(0, kMaxAddressLength);
  m_port = settings.deviceInfo.nPort;
  m_givenUp = false;

  CDdnsLookup ddns;
  do {
    try {
      RunConnection(ddns);
    } catch (const std::bad_alloc&) {
      Log("[KARU Error] Control Session Out of Memory! [%s]\r\n", m_address.c_str());
      m_loggedIn ? ReportDisconnect() : ReportConnectFailure();
    }
    EndConnection();
  } while (WillReconnect() && Pause(kReconnectPauseMs));
  m_stop = nullptr;
}

bool CSession::WillReconnect() const {
  return m_settings.deviceInfo.nAutoReconnect != 0 && !m_givenUp && !IsClosed();
}

void CSession::RunConnection(CDdnsLookup& ddns) {
  if (!Pause(kPauseBeforeConnectMs)) return;
  const auto connection = std::make_shared<CConnection>(m_stop);
  if (!LookUpAddress(ddns) || !Connect(connection)) {
    ReportConnectFailure();
  } else if (Login() != QAV_OK) {
    ReportLoginNotSent();
  } else {
    ReceiveLoop(*connection);
  }
}

bool CSession::LookUpAddress(CDdnsLookup& ddns) {
  const qavDeviceInfo& info = m_settings.deviceInfo;
  if (info.nConnectMode != CONNECT_BY_DDNS) return true;

  const std::optional<DdnsLocation> location = ddns.Find(TextOf(info.szDdnsID), *m_stop);
  if (!location) {
    if (!IsClosed()) Log("[KARU] Get IP from Ombrix DDNS Failed!\r\n");
    return false;
  }
  m_address = location->address;
  m_port = location->port;
  Log("[KARU] DDNS IP:%s, Port:%d, WebPort:%d\n", m_address.c_str(), static_cast<int>(m_port),
      static_cast<int>(location->webPort));
  UnlessClosed([&] { m_owner.SetLocation(*location); });
  return true;
}

bool CSession::Connect(const std::shared_ptr<CConnection>& connection) {
  const char* address = m_address.c_str();
  const OpenStatus opened = connection->Socket().Open();
  switch (opened) {
    case OpenStatus::kOpened: break;
    case OpenStatus::kNoSocket:
      Log("[KARU Error] Socket Error! [%s]\r\n", address);
      GiveUp();
      return false;
    case OpenStatus::kNoEvent: Log("[KARU Error] WSA Invalid Event [%s]\r\n", address); break;
    case OpenStatus::kEventNotBound:
      Log("[KARU Error] WSA Invalid Event2 [%s]\r\n", address);
      break;
  }
  m_connection.Set(connection);

  // Without an event the connect is the system's plain one: it lasts as long as the system tries,
  // and one that the system could not make fails here rather than at the login.
  const bool isPlain = opened != OpenStatus::kOpened;
  IoResult result = connection->Connect(m_address, m_port, isPlain ? kForever : kConnectTimeoutMs);
  if (isPlain && result.error != 0) result.status = IoStatus::kFailed;
  if (result.status == IoStatus::kTimedOut) {
    Log("[KARU Error] WSA Connect Timeout! [%s]\r\n", address);
  } else if (result.status != IoStatus::kDone && result.status != IoStatus::kStopped) {
    Log("[KARU Error] Control Socket Connect Error! [%s]\r\n", address);
  }
  return result.status == IoStatus::kDone;
}

void CSession::ReceiveLoop(CConnection& connection) {
  const char* address = m_address.c_str();
  CControlFramer framer;
  std::array<uint8_t, kReceiveSize> buffer;
  while (!m_givenUp) {
    const IoResult received = connection.Receive(buffer, ReceiveTimeout());
    switch (received.status) {
      case IoStatus::kDone:
        framer.Append(ByteSpan(buffer).first(received.size));
        if (framer.Buffered() < PacketHeader::kSize) continue;
        if (!DispatchPackets(framer)) return ReportDisconnect();
        break;
      case IoStatus::kTimedOut: break;
      case IoStatus::kStopped:
        Log("[KARU Error] Network Interrupted, but OK. (called by shutdown method. Control Session) [%s]\r\n",
            address);
        return;
      case IoStatus::kClosed:
        Log("[KARU Error] Control Session Disconnected by User or Device in Control Session! [%s]\r\n",
            address);
        return ReportDisconnect();
      case IoStatus::kFailed:
        Log("[KARU Error] Control Session Network Error! [%s] ErrorCode: %d\r\n", address,
            received.error);
        return ReportDisconnect();
    }
    if (m_givenUp || IsClosed()) continue;
    if (!CheckHeartBeat()) return ReportDisconnect();
    OnReceivePass();
  }
}

/// The device session and the oldest models look at the heartbeat only after a receive or a full
/// time-out, and the repeats of alarms keep that pace. The others do when it is due.
uint32_t CSession::ReceiveTimeout() const {
  const bool isOldModel = Type().IsOldDvr() || Type().code == 0x2002;
  // A heartbeat is due only after more than its period.
  if (m_loginMode == LOGIN_MODE_EVENT || isOldModel) return kReceiveTimeoutMs + 1;
  const uint32_t elapsed = TickCount() - m_lastHeartBeatTick;
  return elapsed > kHeartBeatPeriodMs ? 0 : kHeartBeatPeriodMs + 1 - elapsed;
}

bool CSession::DispatchPackets(CControlFramer& framer) {
  while (!m_givenUp && !IsClosed()) {
    const std::optional<ControlPacket> packet = framer.Next();
    if (!packet) break;
    if (Ignores(*packet)) continue;
    const uint8_t code = packet->header.code;
    if (const CommandStatus status = OnReceive(*packet); status != QAV_OK) {
      LogHandlerFailure(code, status);
      return false;
    }
    if (code == kLogoutReply) {
      GiveUp();
      Log("[KARU Error] Logout Success! [%s]\r\n", m_address.c_str());
    }
  }
  return true;
}

void CSession::LogHandlerFailure(uint8_t code, CommandStatus status) const {
  const char* address = m_address.c_str();
  if (code != kLoginReply) {
    Log("[KARU Error] Received Packet Data is Invalid! (Continue Data exist) [%s] ReturnValue: %d\r\n",
        address, static_cast<int>(status));
  } else if (status == QAV_ERR_USER_FULL) {
    Log("[KARU Error] Login Failed! [%s] - User Full!\r\n", address);
  } else if (status == QAV_ERR_AUTHORITY) {
    Log("[KARU Error] Login Failed! [%s] - Authority Error!\r\n", address);
  } else if (m_loginMode != LOGIN_MODE_EVENT) {
    Log("[KARU Error] Login Failed! [%s] - Password Error!\r\n", address);
  }
}

/// False when the device has been silent for too long.
bool CSession::CheckHeartBeat() {
  const uint32_t now = TickCount();
  if (now - m_lastHeartBeatTick <= kHeartBeatPeriodMs) return true;
  if (++m_missedHeartBeats > kMaxMissedHeartBeats) {
    Log("[KARU Error] Control Session HeartBeat Timeout! [%s]\r\n", m_address.c_str());
    return false;
  }
  m_lastHeartBeatTick = now;
  SendHeartBeat();
  return true;
}

void CSession::HangUp() {
  GiveUp();
  CloseSocket();
}

void CSession::CloseSocket() {
  // A sender may hold the connection for a while yet; this ends its wait.
  if (const std::shared_ptr<CConnection> connection = m_connection.Get()) connection->Abort();
  m_connection.Set(nullptr);
}

void CSession::EndConnection() {
  CloseSocket();
  m_missedHeartBeats = 0;
  OnConnectionEnded(m_loggedIn.exchange(false));
}

}  // namespace karu
