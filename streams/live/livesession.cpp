// A live session's login, its stream, its end, and the dispatch of its replies.
#include "streams/live/livesession.h"

#include "platform/log.h"
#include "session/objectlist.h"

namespace karu {
namespace {

enum Reply : uint8_t {
  kVideoProfileReply = 0x52,
  kPositionReply = 0x5E,
  kPtzReply = 0x62,
  kAlarmOutReply = 0x64,
  kCameraMenuReply = 0x66,
};

/// On the media connection.
constexpr uint8_t kNextFrame = 0x11;

}  // namespace

CLiveSession::CLiveSession(ISessionOwner& owner, uint32_t channel, uint32_t mediaID)
    : CControlSession(owner, LOGIN_MODE_LIVE, STREAM_LIVE, channel) {
  m_media.MediaIds().Set(channel, mediaID);
}

void CLiveSession::Disconnect() {
  m_state = State::kClosed;
  CloseStream();
  m_starting.WaitForOthers();
}

void CLiveSession::SetVideoLoss(uint32_t mediaID, bool on) {
  if (!IsLoggedIn()) return;
  m_media.SetVideoLoss(on);
  if (on) m_media.SendVideoLossFrame(mediaID != 0 ? mediaID : m_media.GetMediaID());
}

DeviceType CLiveSession::GetCameraType() const {
  return Type().IsTypeNvr() ? m_media.GetCameraType() : Type();
}

CommandStatus CLiveSession::Talk(bool on) {
  return SendPacket(TalkRequest(on), "[KARU Send] Talk Error! (NVR)\r\n");
}

/// A logout that is cut short is no reason to end a stream.
bool CLiveSession::Ignores(const ControlPacket& packet) const {
  return packet.header.code == kLogoutReply && packet.data.size() < sizeof(uint16_t);
}

void CLiveSession::OnLogin(uint8_t /*rights*/) {
  Log("[KARU Live-Receive] Login Success!\r\n");
  if (!OpenMediaSession()) return OnLoginRefused(QAV_ERR_FAIL);
  // On this connection, the list tells which camera is behind the channel.
  if (Type().IsTypeNvr()) GetObjectListMethod();
}

void CLiveSession::OnLoginRefused(CommandStatus status) {
  NoteIfEnded();
  m_owner.Complete({QAV_CMD_MEDIA_REQUEST, m_media.GetMediaID(), MEDIA_OPEN}, status);
}

void CLiveSession::OnConnectionEnded(bool wasLoggedIn) {
  NoteIfEnded();
  if (wasLoggedIn) m_owner.ReportStreamClosed(STREAM_LIVE, m_media.GetMediaID());
}

void CLiveSession::NoteIfEnded() {
  State running = State::kRunning;
  if (!WillReconnect()) m_state.compare_exchange_strong(running, State::kEnded);
}

void CLiveSession::OnMediaReady() {
  m_media.SendPacket(kNextFrame, "[KARU Send] Live Next Frame Error!\n");
  m_owner.ReportStreamOpened(STREAM_LIVE, m_media.GetMediaID(), QAV_OK);
  // Until the first frame there is no picture.
  m_media.SendVideoLossFrame(m_media.GetMediaID());
}

void CLiveSession::OnFirstLiveFrame() {
  const DeviceType type = Type();
  if (type.ProfileStreams() == 0) return;
  // The one live request whose header names no channel.
  SessionTag tag = Tag();
  tag.channel = 0;
  SendPacket(VideoProfileRequest(type, m_channel), tag,
             type.IsTwoStreamCamera() ? "[KARU Send] Live Change Frame (Old Cam) Error!\r\n"
                                      : "[KARU Send] Live Change Frame Error!\r\n");
}

CommandStatus CLiveSession::OnObjectList(ByteSpan data) {
  if (const std::optional<DeviceType> camera = ReadCameraType(data)) m_media.SetCameraType(*camera);
  return QAV_OK;
}

CommandStatus CLiveSession::OnResponse(uint8_t code, ByteSpan data) {
  switch (code) {
    case kVideoProfileReply: Log("[KARU Res] Video Profile Setting OK\n"); break;
    case kPositionReply:
      Log("[KARU Res] Area Zoom Command\r\n");
      OnAreaZoomReply(data);
      break;
    case kPtzReply:
      Log("[KARU Res] PTZ Control\r\n");
      OnPtzReply(data);
      break;
    case kAlarmOutReply: break;
    case kCameraMenuReply:
      Log("[KARU Res] Camera Menu\r\n");
      OnCameraMenuReply();
      break;
    default: Log("[KARU Res] Live Unknown Response (0x%02X)\r\n", code);
  }
  return QAV_OK;
}

}  // namespace karu
