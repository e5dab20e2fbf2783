#include "plugin/requestqueue.h"

#include <algorithm>
#include <variant>

#include "platform/clock.h"
#include "platform/log.h"

namespace karu {
namespace {

constexpr uint32_t kPassPeriodMs = 50;

/// Lets the searches that a host issues together gather before the first is sent.
constexpr uint32_t kPauseAfterWakeMs = 10;

constexpr int32_t kMaxAgeSeconds = 40;

auto IsCommand(uint32_t deviceID, qav_cmd_t cmd) {
  return [=](const CRequestQueue::Entry& entry) {
    return entry.request.nDeviceID == deviceID && entry.request.key.nCmd == cmd;
  };
}

std::optional<kr_request_t> UnlessIdIsZero(const kr_request_t& request) {
  return request.nReqID != 0 ? std::optional(request) : std::nullopt;
}

bool HasExpired(const kr_request_t& request, uint32_t now) {
  const qav_cmd_t cmd = request.key.nCmd;
  if (cmd == QAV_CMD_DEVICE_CONNECT || cmd == QAV_CMD_DEVICE_CONNECT2) return false;
  return static_cast<int32_t>(now - request.nTime) > kMaxAgeSeconds;
}

bool AskTheSame(const kr_request_t& first, const kr_request_t& second) {
  const auto& a = std::get<SearchDateRequest>(first.pReqData);
  const auto& b = std::get<SearchDateRequest>(second.pReqData);
  return a.start == b.start && (first.key.nCmd == QAV_CMD_SEARCH_CALENDAR || a.end == b.end);
}

}  // namespace

CRequestQueue::Ticket CRequestQueue::AddRequest(kr_request_t request) {
  if (request.nTime == 0) request.nTime = CurrentTime();
  const CScopedLock lock(m_csRequest);
  if (request.nDeferred || m_lstRequest.empty()) m_wake.Set();
  m_lstRequest.push_back({++m_lastTicket, request});
  return m_lastTicket;
}

std::optional<kr_request_t> CRequestQueue::Withdraw(Ticket ticket) {
  const CScopedLock lock(m_csRequest);
  const auto entry = std::ranges::find(m_lstRequest, ticket, &Entry::ticket);
  if (entry == m_lstRequest.end()) return std::nullopt;
  const kr_request_t request = entry->request;
  m_lstRequest.erase(entry);
  return request;
}

std::optional<kr_request_t> CRequestQueue::TakeMatching(uint32_t deviceID, RequestKey key) {
  const CScopedLock lock(m_csRequest);
  const auto entry = std::ranges::find_if(m_lstRequest, [&](const Entry& candidate) {
    return candidate.request.nDeviceID == deviceID && candidate.request.key == key;
  });
  if (entry == m_lstRequest.end()) return std::nullopt;
  const kr_request_t request = entry->request;
  m_lstRequest.erase(entry);
  return UnlessIdIsZero(request);
}

std::optional<kr_request_t> CRequestQueue::FindNth(uint32_t deviceID, qav_cmd_t cmd, size_t n) {
  const CScopedLock lock(m_csRequest);
  for (const Entry& entry : m_lstRequest) {
    if (IsCommand(deviceID, cmd)(entry) && n-- == 0) return UnlessIdIsZero(entry.request);
  }
  return std::nullopt;
}

std::vector<kr_request_t> CRequestQueue::TakeAnsweredSearches(uint32_t deviceID, qav_cmd_t cmd) {
  std::vector<kr_request_t> taken;
  const CScopedLock lock(m_csRequest);
  // Searches go out in order, so the one that is out is the oldest.
  for (;;) {
    const auto entry = std::ranges::find_if(m_lstRequest, IsCommand(deviceID, cmd));
    if (entry == m_lstRequest.end()) break;
    if (taken.empty() ? !entry->isOut : !AskTheSame(taken.front(), entry->request)) break;
    taken.push_back(entry->request);
    m_lstRequest.erase(entry);
  }
  return taken;
}

void CRequestQueue::RemoveMatching(uint32_t deviceID, qav_cmd_t cmd) {
  const CScopedLock lock(m_csRequest);
  m_lstRequest.remove_if(IsCommand(deviceID, cmd));
}

void CRequestQueue::RemoveAllOfDevice(uint32_t deviceID) {
  const CScopedLock lock(m_csRequest);
  m_lstRequest.remove_if([=](const Entry& entry) { return entry.request.nDeviceID == deviceID; });
}

void CRequestQueue::WaitForPass(const CEvent& stop) {
  const auto timeout = [this] {
    const CScopedLock lock(m_csRequest);
    return m_lstRequest.empty() ? kForever : kPassPeriodMs;
  };
  if (!m_wake.WaitUnless(stop, timeout())) return;
  {
    const CScopedLock lock(m_csRequest);
    m_wake.Reset();
  }
  stop.Wait(kPauseAfterWakeMs);
}

std::optional<CRequestQueue::Entry> CRequestQueue::BeginPass(uint32_t now) {
  std::optional<Entry> due;
  std::optional<qav_cmd_t> expired;
  {
    const CScopedLock lock(m_csRequest);
    for (auto entry = m_lstRequest.begin(); entry != m_lstRequest.end(); ++entry) {
      if (HasExpired(entry->request, now)) {
        expired = entry->request.key.nCmd;
        m_lstRequest.erase(entry);
        break;
      }
      if (!entry->request.nDeferred) continue;
      // A request does not age while it waits for its turn.
      if (!entry->isOut) entry->request.nTime = now;
      if (!due) due = *entry;
    }
  }
  if (expired == QAV_CMD_SEARCH_CALENDAR) Log("Search Calendar Deleted!\r\n");
  if (expired == QAV_CMD_SEARCH_DAY) Log("Search Day Deleted!\r\n");
  // A search that is out keeps the turn, for all devices, until it is answered or expires.
  return due && !due->isOut ? due : std::nullopt;
}

bool CRequestQueue::MarkOut(Ticket ticket) {
  const CScopedLock lock(m_csRequest);
  const auto entry = std::ranges::find(m_lstRequest, ticket, &Entry::ticket);
  if (entry != m_lstRequest.end()) entry->isOut = true;
  return entry != m_lstRequest.end();
}

}  // namespace karu
