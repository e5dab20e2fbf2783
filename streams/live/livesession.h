#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/activity.h"
#include "streams/controlsession.h"
#include "streams/live/areazoom.h"
#include "streams/live/camerarequests.h"
#include "streams/live/movements.h"

namespace karu {

/// One live channel: its stream, and everything that steers its camera. Opened once.
///
/// A `channel` argument is the one that the request names, from 1 to 64. On a camera with several
/// streams it need not be the session's own.
class CLiveSession final : public CControlSession {
 public:
  enum class State : uint8_t {
    kRunning,
    kEnded,  ///< By itself, and for good. Set before the host hears of it.
    kClosed,
  };

  CLiveSession(ISessionOwner& owner, uint32_t channel, uint32_t mediaID);

  State GetState() const { return m_state; }

  /// Closes the session.
  void Disconnect();

  /// A media id of 0 stands for the session's own.
  void SetVideoLoss(uint32_t mediaID, bool on);

  /// The device itself, or the camera behind a network recorder's channel.
  DeviceType GetCameraType() const;

  CommandStatus Talk(bool on);

  // ptz.cpp
  CommandStatus PtzControl(uint8_t channel, uint32_t operation, uint32_t speed);
  CommandStatus CameraMenu(uint8_t channel, uint32_t key);
  CommandStatus HptzMove(uint8_t channel, HptzKind kind, uint8_t number);
  CommandStatus HptzAdd(uint8_t channel, HptzKind kind, uint8_t number);
  CommandStatus HptzList();
  CommandStatus HptzDelete(uint8_t channel, HptzKind kind, uint8_t number);

  /// Blocks for two seconds where the camera can only delete one preset at a time.
  CommandStatus HptzDeleteAll(uint8_t channel, HptzKind kind);

  // position.cpp
  CommandStatus AreaZoomGetPosition(uint8_t channel, bool forMove);
  CommandStatus AreaZoomZoom1x(uint8_t channel);
  CommandStatus AreaZoomHistory(uint8_t channel, CameraPosition recorded);
  CommandStatus AreaZoomAbsolute(uint8_t channel, CameraPosition position);
  CommandStatus AreaZoom(uint8_t channel, const AreaZoomBlock& area);

  /// One of the positions that the last five moves recorded, oldest first.
  std::optional<CameraPosition> Recorded(int32_t index) const;

 private:
  // livesession.cpp
  bool Ignores(const ControlPacket& packet) const override;
  void OnLogin(uint8_t rights) override;
  void OnLoginRefused(CommandStatus status) override;
  CommandStatus OnObjectList(ByteSpan data) override;
  CommandStatus OnResponse(uint8_t code, ByteSpan data) override;
  void OnConnectionEnded(bool wasLoggedIn) override;
  void OnMediaReady() override;
  void OnFirstLiveFrame() override;
  void NoteIfEnded();

  // ptz.cpp
  void OnPtzReply(ByteSpan data);
  void OnCameraMenuReply();
  bool CompleteWithPresets(qav_cmd_t cmd);

  // position.cpp
  void OnAreaZoomReply(ByteSpan data);
  void OnPosition(const ByteReader& reply);
  void CompleteMove();
  CommandStatus SendMove(uint8_t channel, CameraPosition to, const char* failureLine);
  void Record(CameraPosition position);
  void RaiseAreaZoomEvent(AreaZoomState state);

  template <class Send>
  CommandStatus StartMovement(bool forMove, const char* startedLine, Send send);
  uint32_t EndStart(uint64_t start, bool wasSent);
  void RaiseEnds(uint32_t count);

  std::atomic<State> m_state = State::kRunning;

  /// What a start raises, which a close waits for.
  CActivity m_starting;

  CGuarded<AreaZoomStart> m_position;
  CGuarded<std::vector<CameraPosition>> m_positionHistory;  ///< Oldest first.
  CGuarded<CMovements> m_movements;
};

}  // namespace karu
