#pragma once

#include <atomic>
#include <cstdint>

#include "streams/controlsession.h"
#include "streams/recordingrange.h"

namespace karu {

/// Searches and plays back recordings. The authority command opens and closes it; a search stream
/// only names one more of its channels. The media ids, the pause and the speed outlast a close.
class CSearchSession final : public CControlSession {
 public:
  /// Each session raises events for a block of this many channels, from its own on.
  static constexpr uint32_t kChannelsPerSession = 16;

  CSearchSession(ISessionOwner& owner, uint32_t firstChannel)
      : CControlSession(owner, LOGIN_MODE_SEARCH, STREAM_SEARCH, firstChannel) {}

  void Stop() override;

  // playback.cpp

  /// Add a channel to the playback, and seek where the request has a start time.
  CommandStatus OpenDvrStream(uint32_t channel, const MediaRequest& request);
  CommandStatus OpenNvrStream(uint32_t channel, const MediaRequest& request);

  void RemoveChannel(uint32_t channel);

  /// Playing on after a pause blocks for a second.
  CommandStatus SearchControl(uint32_t operation, int32_t speed, uint32_t time);

  void SendSearchStop();

  // queries.cpp

  /// Sends a pending calendar or day search. Every kind of device but a DVR is first told the
  /// channels of all those that wait, and asked the question itself when it has replied to that.
  CommandStatus SendSearch(qav_cmd_t cmd, uint32_t time);

 private:
  // searchsession.cpp
  void OnLogin(uint8_t rights) override;
  void OnLoginRefused(CommandStatus status) override;
  CommandStatus OnResponse(uint8_t code, ByteSpan data) override;
  void OnConnectionEnded(bool wasLoggedIn) override;
  void ReportAuthority(CommandStatus loginStatus);

  // playback.cpp
  void OnMediaReady() override;
  bool GetPausedFlag() const override { return m_paused; }
  CommandStatus SendPause();
  CommandStatus Seek(uint32_t time);
  void SeekToStart(const MediaRequest& request);
  CommandStatus Play(uint32_t operation, int32_t speed);
  CommandStatus SendSpeed(const Request& request);
  void RequestSearchNextFrame();
  void OnSearchStarted();
  void OnPlaybackChanged(MediaEventKind kind);

  template <class Function>
  void ForOwnStreams(Function function);

  // queries.cpp
  CommandStatus SendChannels(qav_cmd_t cmd);
  CommandStatus SendSearchCalendar(uint32_t time);
  CommandStatus SendSearchDay(uint32_t time);
  void OnTimeRange();
  void OnSearchCalendar(ByteSpan data);
  void OnSearchDay(ByteSpan data);

  /// A refusal with an answer that has no meaning gives the same status, and counts the same.
  static constexpr CommandStatus kNoLoginAnswerYet = QAV_ERR_FAIL;

  std::atomic<CommandStatus> m_loginResult = kNoLoginAnswerYet;
  std::atomic<bool> m_paused = true;
  std::atomic<int32_t> m_playSpeed = 1;
};

}  // namespace karu
