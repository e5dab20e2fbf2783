// A session's opening and closing, its sends and the dispatch of its replies.
#include "session/session.h"

#include <new>
#include <utility>

#include "platform/clock.h"
#include "platform/log.h"
#include "wire/text.h"

namespace karu {
namespace {

constexpr uint8_t kObjectListReply = 0x74;
constexpr uint8_t kHeartBeatReply = 0x7E;
constexpr uint8_t kDeviceEvent = 0x7F;
constexpr uint8_t kUnusedReplies[] = {0x4E, 0x79};

constexpr uint8_t kLoginFlagByte = 0x20;

struct LoginReply {
  static constexpr Field<uint8_t> kAnswer{0};
  static constexpr Field<uint8_t> kRights{1};  // A two-byte reply has the session byte below them.
  static constexpr Field<uint8_t> kSessionByte{2};
};

CommandStatus LoginStatus(const ByteReader& reply, LoginMode mode) {
  if (!reply.Has(LoginReply::kAnswer)) return QAV_ERR_FAIL;
  const bool needsAuthority = mode == LOGIN_MODE_SEARCH || mode == LOGIN_MODE_BACKUP;
  switch (reply[LoginReply::kAnswer]) {
    case 0: return QAV_OK;
    case 1: return QAV_ERR_LOGIN_1;
    case 2: return QAV_ERR_LOGIN_2;
    case 4: return QAV_ERR_USER_FULL;
    case 8: return needsAuthority ? QAV_ERR_AUTHORITY : QAV_ERR_LOGIN_8;
    default: return QAV_ERR_FAIL;
  }
}

const char* NameOf(LoginMode mode) {
  switch (mode) {
    case LOGIN_MODE_LIVE: return "Live";
    case LOGIN_MODE_SEARCH: return "Search";
    case LOGIN_MODE_BACKUP: return "Backup";
    case LOGIN_MODE_EVENT: break;
  }
  return "Event";
}

}  // namespace

CSession::CSession(ISessionOwner& owner, LoginMode loginMode, uint32_t channel)
    : m_owner(owner), m_loginMode(loginMode), m_channel(channel), m_thread(owner.Threads()) {}

CommandStatus CSession::Open(const SessionSettings& settings) {
  if (m_owner.GetMediaSink() == nullptr)
    Log("[KARU Control Session] Caution! MediaSink is NULL!\n");
  if (m_owner.GetDevSink() == nullptr) Log("[KARU Control Session] Caution! DevSink is NULL!\n");
  m_clock.Set(settings.clock);
  const auto run = [this, settings, alive = KeepAlive()](const auto& stop) { Run(settings, stop); };
  const CScopedLock lock(m_stopLock);
  return m_thread.Start(run) ? QAV_OK : QAV_ERR_FAIL;
}

void CSession::Stop() {
  const CScopedLock lock(m_stopLock);
  m_thread.Stop();
  // At once, although the thread may be held up in a sink call.
  if (const std::shared_ptr<CConnection> connection = m_connection.Get()) connection->Abort();
}

void CSession::Join() { m_thread.Join(); }

std::shared_ptr<void> CSession::KeepAlive() {
  using Holders = std::pair<std::shared_ptr<ISessionOwner>, std::shared_ptr<CSession>>;
  return std::make_shared<Holders>(m_owner.KeepAlive(), shared_from_this());
}

SessionTag CSession::Tag() const {
  return {.channel = static_cast<uint8_t>(m_loginMode == LOGIN_MODE_LIVE ? m_channel : 0),
          .flagByte = m_flagByte,
          .sessionByte = m_sessionByte};
}

CommandStatus CSession::SendPacket(const Request& request, const char* failureLine) {
  return SendPacket(request, Tag(), failureLine);
}

CommandStatus CSession::SendPacket(const Request& request, SessionTag tag,
                                   const char* failureLine) {
  const CommandStatus status = Transmit(request, tag, true);
  if (status != QAV_OK && failureLine != nullptr) Log("%s", failureLine);
  return status;
}

CommandStatus CSession::Transmit(const Request& request, SessionTag tag, bool needsLogin) {
  const std::shared_ptr<CConnection> connection = m_connection.Get();
  if (!connection || connection->IsStopped()) {
    Log("[KARU] Send Packet Failed - Sock is NULL\n");
    return QAV_ERR_DISCARDED;
  }
  if (needsLogin && !m_loggedIn) {
    Log("[KARU] Send Packet Failed - Not Logon\n");
    return QAV_ERR_NOT_LOGON;
  }
  const IoResult result = connection->Send(BuildPacket(request, tag));
  if (result.error != 0) Log("[KARU] Send Packet Failed - ErrorCode: %d\n", result.error);
  return result.status == IoStatus::kDone ? QAV_OK : QAV_ERR_CONNECT;
}

CommandStatus CSession::Login() {
  SessionTag tag = Tag();
  tag.flagByte = kLoginFlagByte;
  const qavDeviceInfo& info = m_settings.deviceInfo;
  const CommandStatus status = Transmit(
      LoginRequest(m_loginMode, TextOf(info.szUserID), TextOf(info.szPassword)), tag, false);
  if (status != QAV_OK) Log("[KARU Send] Login Error!\r\n");
  return status;
}

void CSession::SendHeartBeat() {
  if (Transmit(HeartBeatRequest(), Tag(), false) == QAV_OK) return;
  Log("[KARU] HeartBeat Send HeartBeat Failed in Session - %s Session\n", NameOf(m_loginMode));
}

CommandStatus CSession::GetObjectListMethod() {
  return SendPacket(ObjectListRequest(), "[KARU SendPacketErr] GetObjectListMethod\r\n");
}

CommandStatus CSession::SendAudio(ByteSpan audio) {
  const char* session = m_loginMode == LOGIN_MODE_EVENT ? "Device" : "Live";
  try {
    const CommandStatus status = SendPacket(AudioRequest(audio));
    if (status != QAV_OK) Log("[KARU Send] Audio Data Error! (%s Session)\n", session);
    return status;
  } catch (const std::bad_alloc&) {
    Log("[KARU Send] Can't Create Send Audio Packet Data! (%s Session)\n", session);
    return QAV_ERR_FAIL;
  }
}

CommandStatus CSession::OnReceive(const ControlPacket& packet) {
  const uint8_t code = packet.header.code;
  if (code == kHeartBeatReply) m_lastHeartBeatTick = TickCount();
  // No session has a use for a media packet on its control connection.
  if ((packet.header.flags & PacketHeader::kMedia) != 0) return QAV_OK;

  switch (code) {
    case kLoginReply: return OnLoginReply(packet);
    case kObjectListReply: Log("[KARU Res] ObjectList OK\r\n"); return OnObjectList(packet.data);
    case kLogoutReply: Log("[KARU Res] Logout OK\r\n"); return OnLogout(packet.data);
    case kHeartBeatReply: m_missedHeartBeats = 0; return QAV_OK;
    case kDeviceEvent: OnEvent(packet.data); return QAV_OK;
    case kUnusedReplies[0]:
    case kUnusedReplies[1]: Log("[KARU Res] 0x%02X\r\n", code); return QAV_OK;
    default: return OnResponse(code, packet.data);
  }
}

CommandStatus CSession::OnLoginReply(const ControlPacket& packet) {
  const ByteReader reply(packet.data);
  m_flagByte = packet.header.flagByte & 0xF0;
  Log("[KARU Res] Login OK\r\n");

  const CommandStatus status = LoginStatus(reply, m_loginMode);
  if (status != QAV_OK) {
    // A full device may have room later, and the device session never stops trying.
    if (status != QAV_ERR_USER_FULL && m_loginMode != LOGIN_MODE_EVENT) GiveUp();
    OnLoginRefused(status);
    return status;
  }

  const uint8_t rights = reply[LoginReply::kRights];
  m_sessionByte =
      reply.Has(LoginReply::kSessionByte) ? reply[LoginReply::kSessionByte] : Bits(rights, 0, 4);
  m_loggedIn = true;
  OnLogin(Bits(rights, 4, 4));
  return QAV_OK;
}

CommandStatus CSession::OnLogout(ByteSpan data) {
  constexpr Field<uint16_t> kKind{0};
  const CommandStatus status = HandleLogoutKind(ByteReader(data)[kKind]);
  if (status != QAV_OK) Log("[KARU Receive] Logout Unknown!\r\n");
  return status;
}

CommandStatus CSession::HandleLogoutKind(uint32_t kind) {
  constexpr uint32_t kLoggedOut = 1;
  constexpr uint32_t kThrownOut = 2;
  switch (kind) {
    case kLoggedOut:
      m_sessionByte = 0;
      Log("[KARU Receive] Logout Success!\r\n");
      return QAV_OK;
    case kThrownOut: Log("[KARU Receive] Logout by Device!\r\n"); return QAV_OK;
    default: return QAV_ERR_FAIL;
  }
}

}  // namespace karu
