// QAV_CMD_MEDIA_REQUEST: opening and closing live, search and backup streams.
#include <algorithm>
#include <new>

#include "platform/log.h"
#include "plugin/device.h"

namespace karu {
namespace {

uint32_t ChannelOf(const MediaRequest& request) { return request.bChannel - 1U; }

bool IsWellFormed(const MediaRequest& request) {
  return ChannelOf(request) < kMaxChannels &&
         (request.nOperation == MEDIA_OPEN || request.nOperation == MEDIA_CLOSE);
}

/// Null when memory is short.
template <class Session, class... Arguments>
std::shared_ptr<Session> TryToMake(ISessionOwner& owner, Arguments... arguments) {
  try {
    return std::make_shared<Session>(owner, arguments...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

/// A session answers its close command when its connection ends. A command that it has not taken
/// by now, and never will, is withdrawn: a later stream with the same media id would take it for
/// its own.
void KeepIfStillToAnswer(CQueuedCommand& close, const CSession* session) {
  if (session != nullptr && session->IsLoggedIn()) close.Keep();
}

}  // namespace

CommandStatus CDevice::RequestMedia(const Command& command) {
  if (m_reconnecting > 0) {
    Log("[KARU Exception] QAV_CMD_MEDIA_REQUEST is discarded, because of Reconnecting!\n");
    return QAV_ERR_DISCARDED;
  }

  const auto request = command.Block<MediaRequest>();
  switch (request.nStreamKind) {
    case STREAM_LIVE:
      if (!m_deviceLoggedIn) return Refuse(command, QAV_ERR_DISCARDED, command.param);
      break;
    case STREAM_SEARCH:
    case STREAM_BACKUP:
      if (!GetDeviceType().IsRecorder()) return QAV_ERR_NOT_SUPPORTED;
      break;
    default: return QAV_ERR_INVALID_PARAM;
  }
  if (!IsWellFormed(request)) return QAV_ERR_INVALID_PARAM;

  const bool opens = request.nOperation == MEDIA_OPEN;
  switch (request.nStreamKind) {
    case STREAM_LIVE: return opens ? OpenLive(command, request) : CloseLive(command, request);
    case STREAM_SEARCH: return opens ? OpenSearch(command, request) : CloseSearch(command, request);
    default: return opens ? OpenBackup(command, request) : CloseBackup(command, request);
  }
}

CommandStatus CDevice::OpenLive(const Command& command, const MediaRequest& request) {
  const uint32_t channel = ChannelOf(request);
  Log("[KARU Cmd] Media Request Live Open [%s / CH:%d]\n",
      AddressForLog(m_identity.Get().deviceInfo).c_str(), request.bChannel);

  if (const std::shared_ptr<CLiveSession> old = LiveSession(channel)) {
    const CLiveSession::State state = old->GetState();
    if (state != CLiveSession::State::kRunning) EndLiveSession(channel, old);
    if (state == CLiveSession::State::kEnded) Log("[KARU] Killed Live Session! (Before Making)\n");
  }

  std::shared_ptr<CLiveSession> running;
  {
    const CScopedLock lock(m_lock);
    running = m_liveSessions[channel];
    // Asked again under the lock, so that no stream slips in behind a disconnect.
    if (!running && m_deviceLoggedIn) {
      const auto session = TryToMake<CLiveSession>(*this, channel, request.nMediaID);
      if (!session) {
        Log("New Live Session Failed!\r\n");
        return QAV_ERR_FAIL;
      }
      CQueuedCommand queued = Queue(command, request);
      if (const CommandStatus status = OpenSession(*session); status != QAV_OK) return status;
      m_liveOpens[channel] = queued.Keep();
      m_liveSessions[channel] = session;
      Log("[KARU] Open OK\r\n");
      return QAV_OK;
    }
  }
  if (!running) return Refuse(command, QAV_ERR_DISCARDED, command.param);

  // The stream keeps the media id that it was opened with.
  if (m_videoLoss[channel]) running->SetVideoLoss(request.nMediaID, true);
  if (command.reqID == 0) Log("[KARU] Here?\r\n");
  return AnswerAtOnce(command, request, QAV_OK);
}

CommandStatus CDevice::CloseLive(const Command& command, const MediaRequest& request) {
  CQueuedCommand queued = Queue(command, request);
  Log("[KARU Cmd] Media Request Live Close.\r\n");
  const std::shared_ptr<CLiveSession> session = LiveSession(ChannelOf(request));
  if (session) EndLiveSession(ChannelOf(request), session);
  KeepIfStillToAnswer(queued, session.get());
  return QAV_OK;
}

void CDevice::EndLiveSession(uint32_t channel, const std::shared_ptr<CLiveSession>& session) {
  constexpr uint32_t kFirstLoggedChannel = 6;
  if (channel >= kFirstLoggedChannel) Log("[KARU Disconnect] LiveSession Disconnected!\r\n");
  if (CloseLiveSession(channel, session)) m_videoLoss[channel] = false;
}

CommandStatus CDevice::OpenSearch(const Command& command, const MediaRequest& request) {
  if (GetDeviceType().IsTypeNvr()) {
    Log("[KARU Cmd] Media Request Search Open.\r\n");
    return AnswerAtOnce(command, request,
                        m_searchSessions[1]->OpenNvrStream(ChannelOf(request), request));
  }

  kr_request_t answer = RequestFor(command, request);
  answer.nDeferred = true;
  answer.nStatus = m_searchSessions[0]->OpenDvrStream(ChannelOf(request), request);
  m_queue->AddRequest(answer);
  Log("[KARU Cmd] Media Request Search Open.\r\n");
  return answer.nStatus;
}

CommandStatus CDevice::CloseSearch(const Command& command, const MediaRequest& request) {
  const bool isNvr = GetDeviceType().IsTypeNvr();
  Log("[KARU Cmd] Media Request Search Close.\r\n");
  m_searchSessions[isNvr ? 1 : 0]->RemoveChannel(ChannelOf(request));
  if (isNvr && command.reqID == 0) ReportMediaEvent(MID_CLOSED, STREAM_SEARCH, request.nMediaID);
  return AnswerAtOnce(command, request, QAV_OK);
}

CommandStatus CDevice::OpenBackup(const Command& command, const MediaRequest& request) {
  if (static_cast<int32_t>(request.nStartTime) <= 0 ||
      static_cast<int32_t>(request.nEndTime) <= 0) {
    return QAV_ERR_INVALID_PARAM;
  }
  constexpr uint32_t kLeadSeconds8011 = 3;
  const uint32_t lead = GetDeviceType().IsType8011() ? kLeadSeconds8011 : 0;
  const uint32_t startTime = request.nStartTime - std::min(lead, request.nStartTime);

  if (const std::shared_ptr<CBackupSession> old = BackupSession(); old && old->HasEnded()) {
    EndBackupSession(old);
  }
  const auto session = TryToMake<CBackupSession>(*this, ChannelOf(request), request.nMediaID,
                                                 startTime, request.nEndTime);
  if (!session) return Refuse(command, QAV_ERR_NO_BACKUP_SESSION, command.param);
  {
    const CScopedLock lock(m_lock);
    if (!m_backupSession) {
      CQueuedCommand queued = Queue(command, request);
      Log("[KARU Cmd] Media Request Backup Open.\r\n");
      if (const CommandStatus status = OpenSession(*session); status != QAV_OK) return status;
      m_backupOpen = queued.Keep();
      m_backupSession = session;
      return QAV_OK;
    }
  }
  return Refuse(command, QAV_ERR_ALREADY_RUNNING, command.param);
}

CommandStatus CDevice::CloseBackup(const Command& command, const MediaRequest& request) {
  Log("[KARU Cmd] Media Request Backup Close.\r\n");
  const std::shared_ptr<CBackupSession> session = BackupSession();
  if (!session) return Refuse(command, QAV_ERR_NO_BACKUP_SESSION, command.param);
  CQueuedCommand queued = Queue(command, request);
  EndBackupSession(session);
  KeepIfStillToAnswer(queued, session.get());
  return QAV_OK;
}

void CDevice::EndBackupSession(const std::shared_ptr<CBackupSession>& session) {
  session->EndBackup();
  const CScopedLock lock(m_lock);
  if (m_backupSession != session) return;
  m_backupSession = nullptr;
  // If the backup never came up, its open would take the answer to the next with this media id.
  m_queue->Withdraw(m_backupOpen);
}

}  // namespace karu
