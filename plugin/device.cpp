// A device's life, what is known about it, and the services that its sessions use.
#include "plugin/device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "discovery/ddnsclient.h"
#include "platform/clock.h"
#include "platform/threadlist.h"
#include "plugin/boundary.h"
#include "plugin/counted.h"
#include "plugin/deviceinfoversions.h"
#include "plugin/devicelist.h"
#include "wire/text.h"

namespace karu {

CDevice::CDevice(uint32_t deviceId, DevSink* devSink, MediaSink* mediaSink,
                 std::shared_ptr<CRequestQueue> queue)
    : m_deviceId(deviceId),
      m_devSink(devSink),
      m_mediaSink(mediaSink),
      m_queue(std::move(queue)),
      m_deviceSession(std::make_shared<CDeviceSession>(*this)),
      m_searchSessions{
          std::make_shared<CSearchSession>(*this, 0),
          std::make_shared<CSearchSession>(*this, CSearchSession::kChannelsPerSession)} {}

int32_t CDevice::Remove() {
  WithoutExceptions([this] { CDeviceList::GetInstance()->Remove(*this); });
  return QAV_OK;
}

void CDevice::Shutdown() {
  {
    const CScopedLock lock(m_lock);
    m_removed = true;
  }
  CloseSessions();
  // Sessions that were closed from inside their own sink calls may still be ending.
  m_threads.WaitForOthers();
  CollectRetiredThreads();
  Silence();
  DrainRequests();
  CDdnsClient::ReleaseInstance();
}

/// With m_lock held.
CommandStatus CDevice::OpenSession(CSession& session, AuthorityClaim claim) {
  // A host may open the next stream from inside the end of the last, which would outlast the close.
  const bool isKeptOut = m_closing > 0 && &session != m_deviceSession.get();
  if (m_removed || isKeptOut) return QAV_ERR_DISCARDED;
  const Identity identity = m_identity.Get();
  return session.Open({identity.deviceInfo, identity.clock, claim});
}

/// With m_lock held.
void CDevice::StopDeviceSession() {
  m_deviceSession->Stop();
  m_deviceLoggedIn = false;
}

void CDevice::CloseSessions() {
  const CCounted closing(m_closing);
  {
    // First, so that a host which reopens every stream that ends finds the device gone.
    const CScopedLock lock(m_lock);
    StopDeviceSession();
  }
  CloseMediaSessions();
  m_deviceSession->Join();
  m_talkState = 0;
  m_talkChannel = kMaxChannels;
}

void CDevice::CloseMediaSessions() {
  for (uint32_t channel = 0; channel < kMaxChannels; ++channel) {
    if (const std::shared_ptr<CLiveSession> session = LiveSession(channel)) {
      CloseLiveSession(channel, session);
    }
  }
  for (const auto& session : m_searchSessions) session->SendSearchStop();
  CloseSearchSessions();
  if (const std::shared_ptr<CBackupSession> session = BackupSession()) EndBackupSession(session);
}

/// False when somebody else has emptied the slot meanwhile.
bool CDevice::CloseLiveSession(uint32_t channel, const std::shared_ptr<CLiveSession>& session) {
  session->Disconnect();
  const CScopedLock lock(m_lock);
  if (m_liveSessions[channel] != session) return false;
  m_liveSessions[channel] = nullptr;
  // If the stream never came up, its open would take the answer to the next with this media id.
  m_queue->Withdraw(m_liveOpens[channel]);
  return true;
}

std::shared_ptr<CLiveSession> CDevice::LiveSession(uint32_t channel) {
  const CScopedLock lock(m_lock);
  return channel < kMaxChannels ? m_liveSessions[channel] : nullptr;
}

std::shared_ptr<CBackupSession> CDevice::BackupSession() {
  const CScopedLock lock(m_lock);
  return m_backupSession;
}

int32_t CDevice::GetDeviceInfo(qavDeviceInfo* pInfo) {
  if (pInfo == nullptr) return QAV_ERR_INVALID_PARAM;
  m_identity.With([pInfo](const Identity& identity) {
    std::memcpy(pInfo, &identity.deviceInfo, sizeof(*pInfo));
    pInfo->nDeviceTime = CurrentTime() + identity.clockOffset;
  });
  return QAV_OK;
}

int32_t CDevice::GetDeviceInfo2(qavDeviceInfo2* pInfo) {
  if (pInfo == nullptr) return QAV_ERR_INVALID_PARAM;
  qavDeviceInfo info;
  GetDeviceInfo(&info);
  ConvertDeviceInfo(*pInfo, info);
  return QAV_OK;
}

std::shared_ptr<ISessionOwner> CDevice::KeepAlive() { return shared_from_this(); }

ucObjectID CDevice::GetObjectID() const { return m_identity.Get().objectID; }

std::string CDevice::GetModelName() const {
  return std::string(TextOf(m_identity.Get().deviceInfo.szModelName));
}

void CDevice::SetLocation(const DdnsLocation& location) {
  m_identity.With([&](Identity& identity) {
    qavDeviceInfo& info = identity.deviceInfo;
    if (!location.address.empty()) {
      SetText(info.szAddress, location.address);
      SetText(info.szDdnsAddress, location.address);
    }
    info.nPort = location.port;
    info.nWebPort = location.webPort;
  });
}

void CDevice::SetDeviceType(DeviceType type, const DeviceClock& clock) {
  m_identity.With([&](Identity& identity) { identity.clock = clock; });
  m_deviceType = type.code;
}

void CDevice::SetObjectInfo(const ObjectInfo& info) {
  m_identity.With([&](Identity& identity) {
    qavDeviceInfo& deviceInfo = identity.deviceInfo;
    SetText(deviceInfo.szModelName, info.model);
    SetText(deviceInfo.szFWVersion, info.firmware);
    std::ranges::copy(info.objectID.bMACAddress, deviceInfo.bMACAddress);
    if (info.webPort != 0) deviceInfo.nWebPort = info.webPort;
    deviceInfo.tzi = info.tzi;
    identity.objectID = info.objectID;
    identity.clockOffset = info.deviceTime - CurrentTime();
  });
}

void CDevice::SetVideoLoss(uint32_t channel, bool on) {
  m_videoLoss.at(channel) = on;
  if (const std::shared_ptr<CLiveSession> session = LiveSession(channel)) {
    session->SetVideoLoss(0, on);
  }
}

std::optional<kr_request_t> CDevice::TakeRequest(RequestKey key) {
  return m_queue->TakeMatching(m_deviceId, key);
}

std::optional<kr_request_t> CDevice::FindNthRequest(qav_cmd_t cmd, size_t n) {
  return m_queue->FindNth(m_deviceId, cmd, n);
}

std::vector<kr_request_t> CDevice::TakeAnsweredSearches(qav_cmd_t cmd) {
  return m_queue->TakeAnsweredSearches(m_deviceId, cmd);
}

void CDevice::RemoveRequests(qav_cmd_t cmd) { m_queue->RemoveMatching(m_deviceId, cmd); }

void CDevice::DrainRequests() { m_queue->RemoveAllOfDevice(m_deviceId); }

void CDevice::RunDeferred(const CRequestQueue::Entry& entry) {
  // A Shutdown either is seen here or waits for this.
  const CActivity::CScope working(m_threads);
  {
    const CScopedLock lock(m_lock);
    if (m_removed) return;
  }
  if (entry.request.key.nCmd != QAV_CMD_MEDIA_REQUEST) return SendSearch(entry);
  if (std::optional<kr_request_t> request = m_queue->Withdraw(entry.ticket)) {
    ReportResult(QAV_CMD_MEDIA_REQUEST, request->nReqID, request->Block(), request->nStatus);
  }
}

}  // namespace karu
