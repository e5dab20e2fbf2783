#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/ddnslookup.h"
#include "karu/karu.h"
#include "platform/activity.h"
#include "session/objectlist.h"
#include "session/pendingrequest.h"
#include "wire/devicetype.h"

namespace karu {

/// One search session's part in one QAV_CMD_AUTHORITY.
struct AuthorityClaim {
  uint32_t round = 0;  ///< Tells the reports of an earlier get from those of the present one.
  uint32_t index = 0;  ///< Which of the device's two search sessions.
};

/// What the sessions need of their device. Any thread may call it.
class ISessionOwner {
 public:
  virtual std::shared_ptr<ISessionOwner> KeepAlive() = 0;

  /// Every thread that works for the device takes part in this.
  virtual CActivity Threads() const = 0;

  // These call neither the host nor a session, so a session may hold its lock.
  virtual uint32_t GetDeviceID() const = 0;
  virtual DeviceType GetDeviceType() const = 0;
  virtual ucObjectID GetObjectID() const = 0;
  virtual std::string GetModelName() const = 0;
  virtual DevSink* GetDevSink() const = 0;
  virtual MediaSink* GetMediaSink() const = 0;
  virtual void SetLocation(const DdnsLocation& location) = 0;
  virtual void SetDeviceType(DeviceType type, const DeviceClock& clock) = 0;
  virtual void SetObjectInfo(const ObjectInfo& info) = 0;
  virtual void SetLoggedIn(bool loggedIn) = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual void SetTalkState(uint32_t state) = 0;

  /// Takes the oldest match out of the queue. Nothing also when its id was 0.
  virtual std::optional<kr_request_t> TakeRequest(RequestKey key) = 0;

  /// A copy of the n-th pending request of a command, from 0. Nothing also when its id is 0.
  virtual std::optional<kr_request_t> FindNthRequest(qav_cmd_t cmd, size_t n) = 0;

  /// Takes the calendar or day search that is out, and the equal ones that wait right behind it.
  virtual std::vector<kr_request_t> TakeAnsweredSearches(qav_cmd_t cmd) = 0;

  /// Drop without an answer.
  virtual void RemoveRequests(qav_cmd_t cmd) = 0;
  virtual void DrainRequests() = 0;

  // These may call the host and the sessions, so no lock may be held.
  virtual void SetVideoLoss(uint32_t channel, bool on) = 0;
  virtual void ClearSearchOpened(AuthorityClaim claim) = 0;
  virtual void SetNVRAuthority(AuthorityClaim claim, bool granted) = 0;

  void ReportResult(uint32_t cmd, uint32_t reqID, void* data, CommandStatus status) const;
  void ReportEvent(qav_event_t code, void* data = nullptr, uint32_t value = 0) const;
  void ReportMediaEvent(MediaEventKind kind, MediaStreamKind stream, uint32_t mediaID,
                        int32_t value = 1, CommandStatus status = QAV_OK) const;

  /// Ends a command. Its data is the command's own block, unless other data is given.
  void Answer(kr_request_t& request, CommandStatus status) const;
  void Answer(const kr_request_t& request, CommandStatus status, void* data) const;

  /// Takes and answers the oldest match. False when none waits.
  bool Complete(RequestKey key, CommandStatus status = QAV_OK);

  /// Answers the media request that waits for a stream to open or close, or else raises the event.
  void ReportStreamOpened(MediaStreamKind stream, uint32_t mediaID, CommandStatus status);
  void ReportStreamClosed(MediaStreamKind stream, uint32_t mediaID);

 protected:
  ~ISessionOwner() = default;
};

}  // namespace karu
