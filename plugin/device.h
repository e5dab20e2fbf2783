#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "karu/karu.h"
#include "platform/activity.h"
#include "platform/lock.h"
#include "plugin/command.h"
#include "plugin/requestqueue.h"
#include "plugin/searchburst.h"
#include "session/devicesession.h"
#include "session/sessionowner.h"
#include "streams/backup/backupsession.h"
#include "streams/live/livesession.h"
#include "streams/search/searchsession.h"

namespace karu {

/// One recorder or camera: its sessions, what is known about it, and the dispatcher of its
/// commands.
///
/// Any thread may call anything here. Sessions are opened, and stopped where that must go together
/// with a change of state, under m_lock; they are sent on and waited for without it. The device
/// list owns the device, but every call and every session thread holds it too.
class CDevice final : public IDevice,
                      public ISessionOwner,
                      public std::enable_shared_from_this<CDevice> {
 public:
  CDevice(uint32_t deviceId, DevSink* devSink, MediaSink* mediaSink,
          std::shared_ptr<CRequestQueue> queue);
  virtual ~CDevice() = default;

  int32_t Execute(int32_t nCmd, void* pParam, uint32_t* pReqID) override;
  int32_t Remove() override;
  uint32_t GetID() override { return m_deviceId; }
  int32_t GetDeviceInfo(qavDeviceInfo* pInfo) override;
  int32_t GetDeviceInfo2(qavDeviceInfo2* pInfo) override;

  /// Closes everything for good, and waits for every thread that works for the device.
  void Shutdown();

  /// No sink call starts afterwards.
  void Silence() { m_silenced = true; }

  /// Sends or answers a deferred request whose turn has come. On the queue's worker.
  void RunDeferred(const CRequestQueue::Entry& entry);

 private:
  /// What the host and the device have said about the device.
  struct Identity {
    qavDeviceInfo deviceInfo;
    ucObjectID objectID;
    DeviceClock clock;
    uint32_t clockOffset;  ///< The device's clock minus ours, in seconds; wraps.
  };

  /// The search authority needs one session on a DVR, and two on every other device.
  struct Authority {
    enum Report : int8_t { kRefused = -1, kNotYet = 0, kGranted = 1 };

    uint32_t round = 0;
    bool searchOpened = false;
    std::array<Report, 2> reports{};  ///< A network recorder's, by session.
  };

  // device.cpp: ISessionOwner
  std::shared_ptr<ISessionOwner> KeepAlive() override;
  CActivity Threads() const override { return m_threads; }
  uint32_t GetDeviceID() const override { return m_deviceId; }
  DeviceType GetDeviceType() const override { return {m_deviceType}; }
  ucObjectID GetObjectID() const override;
  std::string GetModelName() const override;
  DevSink* GetDevSink() const override { return m_silenced ? nullptr : m_devSink; }
  MediaSink* GetMediaSink() const override { return m_silenced ? nullptr : m_mediaSink; }
  void SetLocation(const DdnsLocation& location) override;
  void SetDeviceType(DeviceType type, const DeviceClock& clock) override;
  void SetObjectInfo(const ObjectInfo& info) override;
  void SetLoggedIn(bool loggedIn) override { m_deviceLoggedIn = loggedIn; }
  bool IsLoggedIn() const override { return m_deviceLoggedIn; }
  void SetTalkState(uint32_t state) override { m_talkState = state; }
  std::optional<kr_request_t> TakeRequest(RequestKey key) override;
  std::optional<kr_request_t> FindNthRequest(qav_cmd_t cmd, size_t n) override;
  std::vector<kr_request_t> TakeAnsweredSearches(qav_cmd_t cmd) override;
  void RemoveRequests(qav_cmd_t cmd) override;
  void DrainRequests() override;
  void SetVideoLoss(uint32_t channel, bool on) override;

  // device.cpp
  std::shared_ptr<CLiveSession> LiveSession(uint32_t channel);
  std::shared_ptr<CBackupSession> BackupSession();
  CommandStatus OpenSession(CSession& session, AuthorityClaim claim = {});
  void StopDeviceSession();
  void CloseSessions();
  void CloseMediaSessions();
  bool CloseLiveSession(uint32_t channel, const std::shared_ptr<CLiveSession>& session);

  // dispatcher.cpp
  CommandStatus Dispatch(const Command& command);
  kr_request_t RequestFor(const Command& command, const RequestData& block = {}) const;
  CQueuedCommand Queue(const Command& command, const RequestData& block = {});
  CommandStatus AnswerAtOnce(const Command& command, const RequestData& block,
                             CommandStatus status);
  CommandStatus Refuse(const Command& command, CommandStatus status, void* data = nullptr);
  static std::string AddressForLog(const qavDeviceInfo& info);

  // devicecommands.cpp
  CommandStatus Connect(const Command& command);
  CommandStatus Reconnect(const Command& command);
  CommandStatus OpenDeviceSession(const Command& command, const qavDeviceInfo& info);
  CommandStatus Disconnect(const Command& command);
  CommandStatus Delete(const Command& command);
  CommandStatus RequestObjectList(const Command& command);
  CommandStatus SwitchAlarmOut(const Command& command);
  CommandStatus SwitchTalk(const Command& command);
  CommandStatus SendAudio(const Command& command);

  // mediacommands.cpp
  CommandStatus RequestMedia(const Command& command);
  CommandStatus OpenLive(const Command& command, const MediaRequest& request);
  CommandStatus CloseLive(const Command& command, const MediaRequest& request);
  void EndLiveSession(uint32_t channel, const std::shared_ptr<CLiveSession>& session);
  CommandStatus OpenSearch(const Command& command, const MediaRequest& request);
  CommandStatus CloseSearch(const Command& command, const MediaRequest& request);
  CommandStatus OpenBackup(const Command& command, const MediaRequest& request);
  CommandStatus CloseBackup(const Command& command, const MediaRequest& request);
  void EndBackupSession(const std::shared_ptr<CBackupSession>& session);

  // searchcommands.cpp
  CommandStatus RequestAuthority(const Command& command);
  CommandStatus GetAuthority(const Command& command, AuthorityBlock block);
  CommandStatus ReleaseAuthority(const Command& command, AuthorityBlock block);
  void StopSearchSessions();
  void CloseSearchSessions();
  void ClearSearchOpened(AuthorityClaim claim) override;
  void SetNVRAuthority(AuthorityClaim claim, bool granted) override;
  CommandStatus ControlSearch(const Command& command);
  CommandStatus QueueSearch(const Command& command);
  void SendSearch(const CRequestQueue::Entry& entry);
  CSearchBurst& BurstOf(qav_cmd_t cmd);

  // cameracommands.cpp
  struct Camera {
    std::shared_ptr<CLiveSession> session;  ///< Null when the channel is not open.
    uint8_t channel = 0;                    ///< For the request; 0 when no single one was named.
  };
  Camera ChooseCamera(ucObjectID addressed);
  template <class Function>
  CommandStatus Steer(const Command& command, ucObjectID addressed, const RequestData& block,
                      Function function);
  CommandStatus CameraMenu(const Command& command);
  CommandStatus PtzControl(const Command& command);
  CommandStatus PresetControl(const Command& command);
  CommandStatus AreaZoom(const Command& command);
  CommandStatus Zoom1x(const Command& command);
  CommandStatus AreaZoomHistory(const Command& command);
  CommandStatus PositionControl(const Command& command);

  const uint32_t m_deviceId;
  DevSink* const m_devSink;
  MediaSink* const m_mediaSink;
  const std::shared_ptr<CRequestQueue> m_queue;
  const CActivity m_threads;

  const std::shared_ptr<CDeviceSession> m_deviceSession;
  /// The first carries the calendar and day searches and a DVR's playback, the second a network
  /// recorder's playback.
  const std::array<std::shared_ptr<CSearchSession>, 2> m_searchSessions;

  CLock m_lock;  // Guards this block. Taken before any other lock.
  bool m_removed = false;
  // A session stays in its slot while it closes, so that a second close waits for it too.
  std::array<std::shared_ptr<CLiveSession>, kMaxChannels> m_liveSessions;
  std::array<CRequestQueue::Ticket, kMaxChannels> m_liveOpens{};  ///< The commands that made them.
  std::shared_ptr<CBackupSession> m_backupSession;
  CRequestQueue::Ticket m_backupOpen = 0;
  Authority m_authority;
  CRequestQueue::Ticket m_authorityGet = 0;

  CGuarded<Identity> m_identity;
  std::atomic<uint16_t> m_deviceType = 0;
  std::atomic<bool> m_deviceLoggedIn = false;
  std::atomic<bool> m_silenced = false;
  std::atomic<uint32_t> m_closing = 0;       ///< How many calls are closing all sessions.
  std::atomic<uint32_t> m_reconnecting = 0;  ///< How many of those are reconnects.
  std::atomic<uint32_t> m_talkState = 0;     ///< The host's word in the last talk command.
  std::atomic<uint32_t> m_talkChannel = kMaxChannels;  ///< From 0; kMaxChannels for none.
  std::array<std::atomic<bool>, kMaxChannels> m_videoLoss{};
  CSearchBurst m_calendarBurst{QAV_CMD_SEARCH_CALENDAR};
  CSearchBurst m_dayBurst{QAV_CMD_SEARCH_DAY};
};

}  // namespace karu
