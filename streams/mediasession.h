#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "karu/karu.h"
#include "platform/activity.h"
#include "platform/lock.h"
#include "platform/taskthread.h"
#include "session/connection.h"
#include "session/deviceclock.h"
#include "session/sessionowner.h"
#include "streams/frameassembler.h"
#include "streams/frameparser.h"
#include "streams/mediaidtable.h"

namespace karu {

/// What a media session needs of its control session. Called on the media thread.
class IMediaControl {
 public:
  /// The media connection is up, for the first time or again.
  virtual void OnMediaReady() = 0;

  /// Once for each connection.
  virtual void OnFirstLiveFrame() {}

  virtual bool GetPausedFlag() const { return false; }

 protected:
  ~IMediaControl() = default;
};

/// What a media session takes over from the login of its control session.
struct MediaSettings {
  std::string address;
  uint32_t port;
  SessionTag tag;
  DeviceClock clock;
};

/// The second connection of a live, search or backup session, with a thread that receives its
/// frames and hands them to the host. The public operations are for any thread.
class CMediaSession {
 public:
  CMediaSession(ISessionOwner& owner, IMediaControl& control, MediaStreamKind stream,
                uint32_t channel);

  /// Starts the thread, which then stays until Stop. This is for the host's call that opens the
  /// session: a thread started later, at the login, could be caught by an unload before it begins.
  bool ReserveThread();

  /// Replaces the present connection. Never blocks. False when the system has no resources for it.
  bool Open(const MediaSettings& settings, std::shared_ptr<void> keepAlive);

  /// Once both have returned, no further record is delivered. Stop never blocks.
  void Stop();
  void Join();

  /// Starts no further delivery, but keeps the connection.
  void Mute();

  /// Delivers what the device has sent so far, then ends the connection. A Stop cuts it short.
  void Drain();

  CMediaIdTable& MediaIds() { return m_mediaIds; }
  uint32_t GetMediaID() const { return m_mediaIds.Get(m_channel); }

  /// Once this has returned, no further record of the channel is delivered.
  void RemoveChannel(uint32_t channel);

  /// Sends a request that is only a header, and logs `failureLine` when that fails.
  CommandStatus SendPacket(uint8_t code, const char* failureLine);

  void SendVideoLossFrame(uint32_t mediaID);
  void SendBackupEndFrame();

  /// While set, video frames become video-loss records and audio is dropped.
  void SetVideoLoss(bool on) { m_videoLoss = on; }

  void SetCameraType(DeviceType type) { m_cameraType = type.code; }
  DeviceType GetCameraType() const { return {m_cameraType}; }

  /// Of the last video frame.
  PictureFormat GetPictureFormat() const { return m_pictureFormat.Get(); }

  /// Where playback stands.
  void SetSearchTime(uint32_t time) { m_lastSearchTime = time; }
  uint32_t GetSearchTime() const { return m_lastSearchTime; }

 private:
  /// The media thread's state for one connection.
  struct Reception {
    const MediaSettings& settings;
    CConnection& connection;
    CFrameAssembler assembler;
    std::span<uint8_t> buffer;
    bool firstFrame = true;
  };

  void Run(const MediaSettings& settings, const CTaskThread::StopSignal& stop);
  bool Connect(const MediaSettings& settings, CConnection& connection);
  void Receive(const MediaSettings& settings, CConnection& connection);
  bool SurvivesReceive(const IoResult& received, const char* address) const;
  void ReceiveRest(Reception& reception);
  bool OnBytes(Reception& reception, size_t count);
  void OnMediaPacket(Reception& reception);
  void DeliverFrame(const ParsedFrame& frame, MediaStreamKind stream);

  template <class Function>
  void Deliver(uint32_t channel, Function callSink);

  ISessionOwner& m_owner;
  IMediaControl& m_control;
  const MediaStreamKind m_stream;
  const uint32_t m_channel;

  CLock m_openLock;  // Keeps m_closed and m_thread in step.
  CEvent m_closed;
  CTaskThread m_thread;
  std::atomic<bool> m_draining = false;

  CGuarded<std::shared_ptr<CConnection>> m_connection;
  CGuarded<SessionTag> m_tag;
  CMediaIdTable m_mediaIds;
  std::array<CActivity, kMaxChannels> m_deliveries;
  std::atomic<bool> m_videoLoss = false;
  std::atomic<uint16_t> m_cameraType = 0;
  std::atomic<uint32_t> m_lastSearchTime = 0;
  CGuarded<PictureFormat> m_pictureFormat;

  CFrameParser m_parser;  ///< The media thread's own.
};

}  // namespace karu
