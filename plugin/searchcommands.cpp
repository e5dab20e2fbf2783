// The search authority, playback control, and the calendar and day searches.
#include <algorithm>
#include <variant>

#include "platform/clock.h"
#include "platform/log.h"
#include "plugin/device.h"

namespace karu {

CommandStatus CDevice::RequestAuthority(const Command& command) {
  const auto block = command.Block<AuthorityBlock>();
  if (block.bKind == 0) {
    Refuse(command, QAV_ERR_NOT_SUPPORTED);
    Log("[KARU Cmd] Autority Command - But Not Supported Command\r\n");
    return QAV_ERR_NOT_SUPPORTED;
  }
  return block.bOperation == AUTHORITY_GET ? GetAuthority(command, block)
                                           : ReleaseAuthority(command, block);
}

CommandStatus CDevice::GetAuthority(const Command& command, AuthorityBlock block) {
  {
    const CScopedLock lock(m_lock);
    if (!m_authority.searchOpened) {
      // A session may still be trying for an earlier get, and must not answer this one.
      StopSearchSessions();
      m_authority = {.round = m_authority.round + 1};
      // Nor may that get, if it was left unanswered, take this one's answer.
      m_queue->Withdraw(m_authorityGet);
      CQueuedCommand queued = Queue(command, block);
      const uint32_t sessions = GetDeviceType().IsTypeDvr() ? 1 : 2;
      for (uint32_t index = 0; index < sessions; ++index) {
        const CommandStatus status =
            OpenSession(*m_searchSessions[index], {m_authority.round, index});
        if (status != QAV_OK) {
          StopSearchSessions();
          return status;
        }
      }
      m_authorityGet = queued.Keep();
      m_authority.searchOpened = true;
      Log("[KARU Cmd] Autority Command - Get!\r\n");
      return QAV_OK;
    }
  }
  AnswerAtOnce(command, block, QAV_ERR_ALREADY_RUNNING);
  Log("[KARU Cmd] Autority Command - Already Running!\r\n");
  return QAV_OK;
}

CommandStatus CDevice::ReleaseAuthority(const Command& command, AuthorityBlock block) {
  CQueuedCommand queued = Queue(command, block);
  const bool isDvr = GetDeviceType().IsTypeDvr();
  if (isDvr) {
    m_searchSessions[0]->SendSearchStop();
    CloseSearchSessions();
  }
  Log("[KARU Cmd] Autority Command - Release!\r\n");
  if (!isDvr) CloseSearchSessions();

  // The end of a connection answers it. If none is left to end, it must not wait for a later one.
  if (std::ranges::any_of(m_searchSessions, &CSession::IsLoggedIn)) queued.Keep();
  return QAV_OK;
}

/// With m_lock held.
void CDevice::StopSearchSessions() {
  for (const auto& session : m_searchSessions) session->Stop();
  m_authority.searchOpened = false;
}

void CDevice::CloseSearchSessions() {
  {
    const CScopedLock lock(m_lock);
    StopSearchSessions();
  }
  for (const auto& session : m_searchSessions) session->Join();
}

void CDevice::ClearSearchOpened(AuthorityClaim claim) {
  const CScopedLock lock(m_lock);
  if (claim.round == m_authority.round) m_authority.searchOpened = false;
}

void CDevice::SetNVRAuthority(AuthorityClaim claim, bool granted) {
  std::optional<kr_request_t> request;
  bool bothGranted = false;
  {
    const CScopedLock lock(m_lock);
    if (claim.round != m_authority.round) return;
    auto& reports = m_authority.reports;
    reports.at(claim.index) = granted ? Authority::kGranted : Authority::kRefused;
    Log("BOOL value[Idx:%d]: %d / %d\r\n", static_cast<int>(claim.index), reports[0], reports[1]);
    if (std::ranges::count(reports, Authority::kNotYet) > 0) return;

    request = TakeRequest({.nCmd = QAV_CMD_AUTHORITY, .nOperation = AUTHORITY_GET});
    bothGranted = std::ranges::count(reports, Authority::kRefused) == 0;
    if (!bothGranted) {
      // Half an authority is of no use, and keeps other users out.
      for (size_t index = 0; index < reports.size(); ++index) {
        if (reports[index] == Authority::kGranted) m_searchSessions[index]->Stop();
      }
      m_authority = {.round = claim.round};
    }
  }
  if (request) Answer(*request, bothGranted ? QAV_OK : QAV_ERR_NO_AUTHORITY);
  if (!bothGranted) Log("[KARU] Authority Disconnected, because of Can't Get Authority\n");
}

CommandStatus CDevice::ControlSearch(const Command& command) {
  const auto block = command.Block<SearchControlBlock>();
  CQueuedCommand queued = Queue(command, block);
  switch (block.nOperation) {
    case SEARCH_SEEK: Log("[KARU Cmd] Search Control - Seek\r\n"); break;
    case SEARCH_PLAY: Log("[KARU Cmd] Search Control - Play\r\n"); break;
    case SEARCH_PAUSE: Log("[KARU Cmd] Search Control - Pause\r\n"); break;
    default: break;
  }
  const auto control = [&](CSearchSession& session) {
    return session.SearchControl(block.nOperation, block.nSpeed, block.nTime);
  };
  const CommandStatus status = control(*m_searchSessions[0]);
  // Before the second session can answer what Execute reports as failed.
  if (status != QAV_OK) queued.Withdraw();
  if (GetDeviceType().IsTypeNvr()) control(*m_searchSessions[1]);
  return queued.KeepIfOk(status);
}

CSearchBurst& CDevice::BurstOf(qav_cmd_t cmd) {
  return cmd == QAV_CMD_SEARCH_DAY ? m_dayBurst : m_calendarBurst;
}

CommandStatus CDevice::QueueSearch(const Command& command) {
  const auto block = command.Block<SearchDateRequest>();
  CSearchBurst& burst = BurstOf(command.code);
  if (!burst.Admit(block.start, TickCount())) {
    Refuse(command, QAV_ERR_COMMAND_OVERFLOW);
    Log("[KARU] Search %s Command Overflow!\n", burst.Name());
    return QAV_ERR_COMMAND_OVERFLOW;
  }
  kr_request_t request = RequestFor(command, block);
  request.nDeferred = true;
  m_queue->AddRequest(request);
  Log("[KARU Cmd] Search %s.\r\n", burst.Name());
  return QAV_OK;
}

void CDevice::SendSearch(const CRequestQueue::Entry& entry) {
  const qav_cmd_t cmd = entry.request.key.nCmd;
  const CSearchBurst& burst = BurstOf(cmd);
  if (GetDeviceType().IsTypeNvr()) {
    // One question names the channels of the whole burst.
    const uint32_t tick = TickCount();
    if (burst.IsOpen(tick)) return;
    Log("[KARU] Search %s Real Send Tick: %d\n", burst.Name(), static_cast<int>(tick));
  }

  if (!m_queue->MarkOut(entry.ticket)) return;
  Log("Real Send Search %s!\r\n", burst.Name());
  const uint32_t time = std::get<SearchDateRequest>(entry.request.pReqData).start;
  if (m_searchSessions[0]->SendSearch(cmd, time) != QAV_OK) m_queue->Withdraw(entry.ticket);
}

}  // namespace karu
