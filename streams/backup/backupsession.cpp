#include "streams/backup/backupsession.h"

#include <utility>

#include "platform/log.h"
#include "streams/recordingrange.h"

namespace karu {
namespace {

constexpr uint8_t kStart = 0x81;
constexpr uint8_t kStop = 0x83;
constexpr uint8_t kSessionEnd = 0x85;

constexpr uint8_t kStartReply = 0x82;
constexpr uint8_t kEndReply = 0x84;
constexpr uint8_t kNvrChannelReply = 0x88;
constexpr uint8_t kNvrEndReply = 0x94;

// On the media connection.
constexpr uint8_t kNextFrame = 0x21;
constexpr uint8_t kReady = 0x25;

ChannelList Only(uint32_t channel) { return {static_cast<uint8_t>(channel + 1)}; }

}  // namespace

CBackupSession::CBackupSession(ISessionOwner& owner, uint32_t channel, uint32_t mediaID,
                               uint32_t startTime, uint32_t endTime)
    : CControlSession(owner, LOGIN_MODE_BACKUP, STREAM_BACKUP, channel),
      m_startTime(startTime),
      m_endTime(endTime) {
  m_media.MediaIds().Set(channel, mediaID);
}

void CBackupSession::EndBackup() {
  m_ended = true;
  // The device replies to the stop as at the end of the range, which must not bring an end record.
  m_media.Mute();
  SendBackupStop();
  CloseStream();
}

void CBackupSession::OnLogin(uint8_t /*rights*/) {
  Log("[KARU Backup-Receive] Login Success!\r\n");
  m_ended = false;
  if (!OpenMediaSession()) return OnLoginRefused(QAV_ERR_FAIL);
  Log("[KARU ??\?] Backup Session OK, Media Session Open\r\n");
}

void CBackupSession::OnLoginRefused(CommandStatus status) {
  m_ended = true;
  const uint32_t mediaID = m_media.GetMediaID();
  if (mediaID != 0) m_owner.ReportStreamOpened(STREAM_BACKUP, mediaID, status);
}

CommandStatus CBackupSession::OnLogout(ByteSpan data) {
  // Twice as wide as in every other session.
  constexpr Field<uint32_t> kKind{0};
  return HandleLogoutKind(ByteReader(data)[kKind]);
}

void CBackupSession::OnMediaReady() {
  m_opening.Set({.isUnderWay = true});
  try {
    const CommandStatus status = m_media.SendPacket(kReady, "[KARU Send] Backup Ready Error!\n");
    if (Type().IsTypeDvr()) {
      SendBackupStart();
    } else {
      SendBackupChannelSetting();
    }
    m_owner.ReportStreamOpened(STREAM_BACKUP, m_media.GetMediaID(), status);
  } catch (...) {
    EndOpening();
    throw;
  }
  EndOpening();
}

void CBackupSession::EndOpening() {
  const Opening opening = m_opening.With([](Opening& state) { return std::exchange(state, {}); });
  if (opening.isEndDue) EndAfterRefusal();
}

CommandStatus CBackupSession::OnResponse(uint8_t code, ByteSpan data) {
  const bool isNvr = Type().IsTypeNvr();
  if (code == kStartReply) {
    Log("[KARU Res] Backup Start\r\n");
    OnBackupStarted(data);
  } else if (code == kEndReply) {
    Log("[KARU Res] Backup Pause\r\n");
    OnBackupEnd();
  } else if (code == kNvrChannelReply && isNvr) {
    Log("[KARU Res] Backup Channel Set OK\r\n");
    SendBackupStart();
  } else if (code == kNvrEndReply && isNvr) {
    Log("[KARU Res] Backup Pause by NVR\r\n");
    OnBackupEnd();
  } else {
    Log("[KARU Res] Backup Unknown Response (0x%02X)\r\n", code);
  }
  return QAV_OK;
}

void CBackupSession::OnBackupStarted(ByteSpan data) {
  constexpr Field<uint8_t> kRefusal{0};
  if (ByteReader(data)[kRefusal] != 0) {
    const bool isOpening = m_opening.With([](Opening& state) {
      state.isEndDue = state.isUnderWay;
      return state.isUnderWay;
    });
    if (!isOpening) EndAfterRefusal();
  } else if (Type().IsTypeDvr()) {
    m_media.SendPacket(kNextFrame, "[KARU Send] Backup Next Frame Error!\n");
  }
}

void CBackupSession::EndAfterRefusal() {
  m_ended = true;
  m_media.SendBackupEndFrame();
}

void CBackupSession::OnBackupEnd() {
  // This reply can overtake the last frames, and a host closes its file at the end record.
  m_media.Drain();
  m_ended = true;
  if (!m_owner.Complete({QAV_CMD_MEDIA_REQUEST, m_media.GetMediaID(), MEDIA_CLOSE})) {
    Log("[KARU] Backup End!\r\n");
    m_media.SendBackupEndFrame();
  }
  if (!IsClosed()) SendBackupStop();
  HangUp();
}

void CBackupSession::OnConnectionEnded(bool wasLoggedIn) {
  m_ended = true;
  if (wasLoggedIn) m_owner.ReportStreamClosed(STREAM_BACKUP, m_media.GetMediaID());
}

void CBackupSession::SendBackupChannelSetting() {
  SendPacket(ChannelSelectionRequest(Only(m_channel)),
             "[KARU Send] Backup Channel Setting (NVR) Error!\r\n");
}

void CBackupSession::SendBackupStart() {
  if (static_cast<int32_t>(m_startTime) <= 0 || static_cast<int32_t>(m_endTime) <= 0) {
    Log("Backup StartTime or EndTime Invalid! Don't Send Start Backup (Orbisdesk3.0)\r\n");
    return;
  }
  constexpr uint32_t kMaskChannels = 16;
  const DeviceClock clock = Clock();
  const RecordingRange range{
      .start = clock.BackupTime(m_startTime, m_startTime),
      .end = clock.BackupTime(m_endTime, m_startTime),
      .channelMask = static_cast<uint16_t>(m_channel < kMaskChannels ? 1U << m_channel : 0),
      .channels = Only(m_channel)};
  SendPacket(RecordingRangeRequest(kStart, Type(), range));
}

/// The stop is always followed by the end of the session.
void CBackupSession::SendBackupStop() {
  SendPacket({kStop, Request::kCommand, {2, 0}}, "[KARU Send] Backup Stop Error!\r\n");
  SendPacket({kSessionEnd, Request::kHeaderOnly}, "[KARU Send] Backup Session End Error!\r\n");
}

}  // namespace karu
