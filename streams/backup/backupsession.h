#pragma once

#include <atomic>
#include <cstdint>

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
  void OnBackupEnd();
  void SendBackupChannelSetting();
  void SendBackupStart();
  void SendBackupStop();

  const uint32_t m_startTime;
  const uint32_t m_endTime;
  std::atomic<bool> m_ended = false;
  CActivity m_opening;  ///< Keeps a quick refusal's end record behind the answer to the open.
};

}  // namespace karu
