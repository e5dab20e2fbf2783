#pragma once

#include <atomic>
#include <cstdint>

#include "platform/lock.h"
#include "streams/controlsession.h"

namespace karu {

/// Exports one channel's recording over one range of UTC seconds. Opened once.
class CBackupSession final : public CControlSession {
 public:
  CBackupSession(ISessionOwner& owner, uint32_t channel, uint32_t mediaID, uint32_t startTime,
                 uint32_t endTime);

  /// True from the moment at which the host can know that nothing more will come.
  bool HasEnded() const { return m_ended; }

  /// Tells the device to stop, and closes the session.
  void EndBackup();

 private:
  void OnLogin(uint8_t rights) override;
  void OnLoginRefused(CommandStatus status) override;
  CommandStatus OnLogout(ByteSpan data) override;
  CommandStatus OnResponse(uint8_t code, ByteSpan data) override;
  void OnConnectionEnded(bool wasLoggedIn) override;
  void OnMediaReady() override;

  void OnBackupStarted(ByteSpan data);
  void EndOpening();
  void EndAfterRefusal();
  void OnBackupEnd();
  void SendBackupChannelSetting();
  void SendBackupStart();
  void SendBackupStop();

  const uint32_t m_startTime;
  const uint32_t m_endTime;
  std::atomic<bool> m_ended = false;

  /// A refusal of the start can come while the media thread is still answering the open. Its end
  /// record must come after that answer, and is then left to the media thread to deliver, so that
  /// neither thread waits for the other's sink call.
  struct Opening {
    bool isUnderWay = false;
    bool isEndDue = false;
  };
  CGuarded<Opening> m_opening;
};

}  // namespace karu
