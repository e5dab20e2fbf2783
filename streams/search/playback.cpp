// A search session's streams: opening them, and seek, pause and speed.
#include "platform/clock.h"
#include "platform/log.h"
#include "streams/search/searchrequests.h"
#include "streams/search/searchsession.h"

namespace karu {
namespace {

// On the media connection.
constexpr uint8_t kNextFrame = 0x23;
constexpr uint8_t kReady = 0x27;

/// How long the device gets to find its place before playback goes on.
constexpr uint32_t kResumePauseMs = 1000;

ChannelList PlayedChannels(const CMediaIdTable& mediaIds) {
  ChannelList channels{};
  size_t count = 0;
  for (uint32_t channel = 0; channel < kMaxChannels && count < channels.size(); ++channel) {
    if (mediaIds.Get(channel) != 0) channels[count++] = static_cast<uint8_t>(channel + 1);
  }
  return channels;
}

}  // namespace

CommandStatus CSearchSession::OpenDvrStream(uint32_t channel, const MediaRequest& request) {
  CMediaIdTable& mediaIds = m_media.MediaIds();
  const CommandStatus login = m_loginResult;
  CommandStatus status = mediaIds.Get(channel) != 0 ? QAV_ERR_ALREADY_RUNNING : login;
  if (status == QAV_OK || status == kNoLoginAnswerYet) {
    status = mediaIds.Claim(channel, request.nMediaID, kMaxChannels);
  }

  if (status == QAV_OK && login != QAV_OK) {
    Log("[KARU] Search Push Request and wait response!\r\n");
  } else if (status == QAV_OK) {
    const int32_t speed = m_playSpeed;
    // The reply to the seek starts the playback only if the pause is lifted by then. At any other
    // speed, Play sees to that.
    if (speed == 1) m_paused = request.nPaused != 0;
    SeekToStart(request);
    if (speed != 1) Play(SEARCH_PLAY, 1);
  }
  m_paused = request.nPaused != 0;
  return status;
}

CommandStatus CSearchSession::OpenNvrStream(uint32_t channel, const MediaRequest& request) {
  const CommandStatus status =
      m_media.MediaIds().Claim(channel, request.nMediaID, ChannelList().size());
  if (status != QAV_OK) return status;
  m_paused = request.nPaused != 0;
  SeekToStart(request);
  return QAV_OK;
}

void CSearchSession::SeekToStart(const MediaRequest& request) {
  if (static_cast<int32_t>(request.nStartTime) > 0) Seek(request.nStartTime);
}

void CSearchSession::RemoveChannel(uint32_t channel) {
  m_media.RemoveChannel(channel);
  if (m_media.MediaIds().Count() == 0) m_playSpeed = 1;
}

CommandStatus CSearchSession::SearchControl(uint32_t operation, int32_t speed, uint32_t time) {
  switch (operation) {
    case SEARCH_PAUSE: m_paused = true; return SendPause();
    case SEARCH_SEEK: return Seek(time);
    default: return Play(operation, speed);
  }
}

CommandStatus CSearchSession::SendPause() {
  Log("[KARU Media Control] Pause.\r\n");
  return SendPacket(PauseRequest(), "[KARU Send] Search Control (Pause) Error!\r\n");
}

CommandStatus CSearchSession::Seek(uint32_t time) {
  m_media.SetSearchTime(time);
  SendPause();
  Log("[KARU Media Control] Seek.\r\n");
  const DeviceType type = Type();
  if (!type.IsRecorder()) {
    Log("%s", type.IsTypeVideoServer() ? "KWG is not supported SEEK yet\r\n"
                                       : "Unknown SEEK Device Type\r\n");
    return QAV_ERR_FAIL;
  }
  return SendPacket(SeekRequest(type, Clock().SeekTime(time), PlayedChannels(m_media.MediaIds())),
                    "[KARU Send] Search Control (Seek) Error!\r\n");
}

CommandStatus CSearchSession::Play(uint32_t operation, int32_t speed) {
  Log("[KARU Media Control] Play or Frame Adv.\r\n");
  if (operation == SEARCH_SLOW_PLAY || operation == SEARCH_STEP_FORWARD ||
      operation == SEARCH_STEP_BACKWARD) {
    Log("Slow Play, Step Forward/Backward is not Supported\r\n");
    return QAV_ERR_NOT_SUPPORTED;
  }

  // The device has run on past the last frame that the host saw.
  if (m_paused.exchange(false)) {
    Seek(m_media.GetSearchTime());
    SleepMs(kResumePauseMs);
    RequestSearchNextFrame();
  }
  if (operation != SEARCH_PLAY) return SendSpeed(PlainPlayRequest());
  const int32_t supported = SupportedSpeed(speed);
  m_playSpeed = supported;
  return SendSpeed(SpeedRequest(supported));
}

CommandStatus CSearchSession::SendSpeed(const Request& request) {
  return SendPacket(request, "[KARU Send] Search Control Change Speed Error!\r\n");
}

void CSearchSession::SendSearchStop() {
  SendPacket(StopRequest(), "[KARU Send] Search Stop Error!\r\n");
}

void CSearchSession::RequestSearchNextFrame() {
  m_media.SendPacket(kNextFrame, "[KARU Send] Search Next Frame Error!\n");
}

template <class Function>
void CSearchSession::ForOwnStreams(Function function) {
  for (uint32_t channel = m_channel; channel < m_channel + kChannelsPerSession; ++channel) {
    if (const uint32_t mediaID = m_media.MediaIds().Get(channel)) function(mediaID);
  }
}

void CSearchSession::OnMediaReady() {
  const CommandStatus status = m_media.SendPacket(kReady, "[KARU Send] Search Ready Error!\n");
  // The session has no start time of its own: playback always begins with a seek.
  if (!m_paused) Log("Search StartTime Invalid! Don't Send Start Search (Orbisdesk3.0)\r\n");
  ForOwnStreams(
      [&](uint32_t mediaID) { m_owner.ReportStreamOpened(STREAM_SEARCH, mediaID, status); });
}

void CSearchSession::OnSearchStarted() {
  if (!m_paused) {
    RequestSearchNextFrame();
    Log("[KARU Media Control] Play or Frame Adv.\r\n");
    SendSpeed(SpeedRequest(m_playSpeed));
  }
  m_owner.Complete({QAV_CMD_SEARCH_CONTROL});
}

void CSearchSession::OnPlaybackChanged(MediaEventKind kind) {
  m_owner.Complete({QAV_CMD_SEARCH_CONTROL});
  ForOwnStreams([&](uint32_t mediaID) {
    m_owner.ReportMediaEvent(kind, STREAM_SEARCH, mediaID, m_playSpeed);
  });
}

}  // namespace karu
