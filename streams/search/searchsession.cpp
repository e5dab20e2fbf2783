// A search session's login, its end, and the dispatch of its replies.
#include "streams/search/searchsession.h"

#include "platform/log.h"

namespace karu {
namespace {

enum Reply : uint8_t {
  kIgnoredReply = 0x2A,
  kTimeRangeReply = 0x88,
  kCalendarReply = 0x8A,
  kDayReply = 0x8C,
  kStartedReply = 0x92,
  kPausedReply = 0x94,
  kStoppedReply = 0x96,
  kSpeedReply = 0x98,
};

constexpr RequestKey kAuthorityGet{.nCmd = QAV_CMD_AUTHORITY, .nOperation = AUTHORITY_GET};
constexpr RequestKey kAuthorityRelease{.nCmd = QAV_CMD_AUTHORITY, .nOperation = AUTHORITY_RELEASE};

}  // namespace

void CSearchSession::Stop() {
  CControlSession::Stop();
  m_loginResult = kNoLoginAnswerYet;
}

void CSearchSession::OnLogin(uint8_t /*rights*/) {
  Log("[KARU Search-Receive] Login Success!\r\n");
  if (!OpenMediaSession()) {
    m_owner.Complete(kAuthorityGet, QAV_ERR_FAIL);
    return OnLoginRefused(QAV_ERR_FAIL);
  }
  Log("[KARU ??\?] Search Session OK, Media Session Open\r\n");
  ReportAuthority(QAV_OK);
}

void CSearchSession::OnLoginRefused(CommandStatus status) {
  if (Type().IsTypeDvr()) {
    GiveUp();
    m_owner.ClearSearchOpened(Settings().claim);
  }
  ReportAuthority(status);
}

void CSearchSession::ReportAuthority(CommandStatus loginStatus) {
  const DeviceType type = Type();
  if (!type.IsRecorder()) return;

  std::optional<kr_request_t> request;
  UnlessClosed([&] {
    m_loginResult = loginStatus;
    if (type.IsTypeDvr()) request = m_owner.TakeRequest(kAuthorityGet);
  });
  if (request) m_owner.Answer(*request, loginStatus == QAV_OK ? QAV_OK : QAV_ERR_NO_AUTHORITY);

  if (type.IsTypeNvr()) {
    Log("[KARU VYQ/VYM] Authority Login ErrorCode: %d\n", static_cast<int>(loginStatus));
    m_owner.SetNVRAuthority(Settings().claim, loginStatus == QAV_OK);
  }
}

void CSearchSession::OnConnectionEnded(bool wasLoggedIn) {
  if (!wasLoggedIn) {
    if (Type().IsTypeNvr()) m_owner.SetNVRAuthority(Settings().claim, false);
    return;
  }
  m_owner.ClearSearchOpened(Settings().claim);
  m_owner.RemoveRequests(QAV_CMD_SEARCH_CALENDAR);
  m_owner.RemoveRequests(QAV_CMD_SEARCH_DAY);
  m_owner.Complete(kAuthorityRelease);
}

CommandStatus CSearchSession::OnResponse(uint8_t code, ByteSpan data) {
  switch (code) {
    case kIgnoredReply: break;
    case kTimeRangeReply:
      if (Type().IsTypeNvr()) {
        Log("[KARU Res] Search Calendar (NVR)\r\n");
        OnTimeRange();
      } else {
        Log("[KARU Res] Get Data Time Range - Old HJL\r\n");
      }
      break;
    case kCalendarReply:
      Log("[KARU Res] Search Calendar\r\n");
      OnSearchCalendar(data);
      break;
    case kDayReply:
      Log("[KARU Res] Search Day\r\n");
      OnSearchDay(data);
      break;
    case kStartedReply:
      Log("[KARU Res] Search Start\r\n");
      OnSearchStarted();
      break;
    case kPausedReply:
      Log("[KARU Res] Search Pause\r\n");
      OnPlaybackChanged(MID_PAUSED);
      break;
    case kStoppedReply: Log("[KARU Res] Search Stop\r\n"); break;
    case kSpeedReply:
      Log("[KARU Res] Search Speed Changed\r\n");
      OnPlaybackChanged(MID_SPEED);
      break;
    default: Log("[KARU Res] Search Unknown Response (0x%02X)\r\n", code);
  }
  return QAV_OK;
}

}  // namespace karu
