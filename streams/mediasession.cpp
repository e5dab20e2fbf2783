/*
 * Receives a device's media over a connection of its own and hands the frames to the host's sink.
 * Open starts a thread that connects, receives until the connection is lost, and connects again
 * after a pause. Bytes pass through the frame assembler and the parser to Deliver, which makes the
 * sink calls. Two signals are kept apart: `m_closed` holds back deliveries, while the thread's
 * stop signal ends the connection. So Mute can silence a live connection, and Drain can go on
 * delivering after the stop. Join only waits, so a Stop has to come first.
 */
#include "streams/mediasession.h"

#include <new>
#include <utility>

#include "platform/clock.h"
#include "platform/log.h"

namespace karu {
namespace {

constexpr int MAX_BUF = 65536;

/// As long as the system itself tries.
constexpr uint32_t kConnectTimeoutMs = 21'000;

// A backup's last frames count as complete after a silence. A device that never falls silent is cut
// off when it has been waited for long enough, or has sent more than can have been on its way. The
// time that a slow host takes counts only towards the last, long limit.
constexpr uint32_t kDrainSilenceMs = 300;
constexpr uint32_t kDrainWaitMs = 5000;
// 16,777,216 bytes.
constexpr size_t kDrainBytes = 16 << 20;
constexpr uint32_t kDrainLimitMs = 60'000;

// The packet's code decides first, then the session. A code that is neither live nor backup means
// backup in an NVR's backup session, and search in any other case.
MediaStreamKind StreamOf(uint8_t code, MediaStreamKind session, DeviceType type) {
  if (code == kLiveFrameCode) return STREAM_LIVE;
  const bool isNvrBackup = type.IsTypeNvr() && session == STREAM_BACKUP;
  return code == kBackupFrameCode || isNvrBackup ? STREAM_BACKUP : STREAM_SEARCH;
}

}  // namespace

CMediaSession::CMediaSession(ISessionOwner& owner, IMediaControl& control, MediaStreamKind stream,
                             uint32_t channel)
    : m_owner(owner),
      m_control(control),
      m_stream(stream),
      m_channel(channel),
      m_thread(owner.Threads()) {}

// This task only waits for its stop signal; Open later starts the real one on the same `m_thread`.
bool CMediaSession::ReserveThread() {
  return m_thread.Start([](const auto& stop) { stop->Wait(kForever); });
}

bool CMediaSession::Open(const MediaSettings& settings, std::shared_ptr<void> keepAlive) {
  // A missing sink is only logged. Deliver asks for the sink anew each time.
  if (m_owner.GetMediaSink() == nullptr) Log("[KARU Media Session] Caution! MediaSink is NULL!\n");
  if (m_owner.GetDevSink() == nullptr) Log("[KARU Media Session] Caution! DevSink is NULL!\n");
  // Resetting `m_closed` and starting the thread must be one step. Otherwise a Stop in between
  // would set `m_closed` and stop the old task, and the new one would run on.
  const CScopedLock lock(m_openLock);
  m_closed.Reset();
  // The task holds its own copy of the settings, to which Run and Reception only refer, and keeps
  // `keepAlive` for as long as the task itself exists.
  return m_thread.Start(
      [this, settings, alive = std::move(keepAlive)](const auto& stop) { Run(settings, stop); });
}

void CMediaSession::Stop() {
  const CScopedLock lock(m_openLock);
  // Needed besides the thread's stop signal, because a drain goes on after that signal and ends
  // early only on `m_closed`.
  m_closed.Set();
  m_thread.Stop();
  if (const std::shared_ptr<CConnection> connection = m_connection.Get()) connection->Abort();
}

void CMediaSession::Mute() {
  const CScopedLock lock(m_openLock);
  // OnBytes then discards what arrives but still reports success, so the connection stays up.
  m_closed.Set();
}

void CMediaSession::Join() {
  m_thread.Join();
  // Other threads deliver the records that have no data.
  m_deliveries[m_channel].WaitForOthers();
}

void CMediaSession::Drain() {
  // Must be set before the stop: Receive looks at it when the stop interrupts it, and would
  // otherwise leave without fetching the rest.
  m_draining = true;
  m_thread.Stop();
  m_thread.Join();
}

void CMediaSession::RemoveChannel(uint32_t channel) {
  // Cleared before the wait. A delivery that begins later finds id 0 and gives up, and one already
  // under way is waited for.
  m_mediaIds.Set(channel, 0);
  m_deliveries[channel].WaitForOthers();
}

// Without a usable connection the result is QAV_ERR_DISCARDED, after a failed send
// QAV_ERR_CONNECT. Both are logged.
CommandStatus CMediaSession::SendPacket(uint8_t code, const char* failureLine) {
  CommandStatus status = QAV_ERR_DISCARDED;
  // The copied pointer keeps the connection alive during the send, even if the media thread drops
  // its own meanwhile.
  const std::shared_ptr<CConnection> connection = m_connection.Get();
  if (connection && !connection->IsStopped()) {
    const IoResult sent = connection->Send(BuildPacket({code, Request::kHeaderOnly}, m_tag.Get()));
    status = sent.status == IoStatus::kDone ? QAV_OK : QAV_ERR_CONNECT;
  }
  if (status != QAV_OK) Log("%s", failureLine);
  return status;
}

// Makes one connection after another until stopped. A lost connection or a lack of memory leaves
// `refused` false, so the next attempt follows after the pause. A failed Connect sets it, and the
// thread then waits for its stop signal only.
void CMediaSession::Run(const MediaSettings& settings, const CTaskThread::StopSignal& stop) {
  m_tag.Set(settings.tag);
  bool refused = false;
  do {
    try {
      const auto connection = std::make_shared<CConnection>(stop);
      refused = !Connect(settings, *connection);
      // In a do-while, `continue` goes on to the condition, so the wait below still takes place.
      if (refused) continue;
      // Published only once connected, so SendPacket never meets a connection that is still being
      // made.
      m_connection.Set(connection);
      Receive(settings, *connection);
      // Another thread may still hold a copy of the pointer, so clearing `m_connection` alone
      // would not end the connection.
      connection->Abort();
    } catch (const std::bad_alloc&) {
      Log("[KARU Error] Media Session Out of Memory! [%s]\n", settings.address.c_str());
    }
    m_connection.Set(nullptr);
    // A device that refuses is asked again only after the next login.
  } while (!stop->Wait(refused ? kForever : kReconnectPauseMs));
}

bool CMediaSession::Connect(const MediaSettings& settings, CConnection& connection) {
  const char* address = settings.address.c_str();
  // A socket without an event serves as well.
  if (connection.Socket().Open() == OpenStatus::kNoSocket) {
    Log("[KARU Error] Media Socket Error! [%s]\n", address);
    return false;
  }
  const IoResult result = connection.Connect(settings.address, settings.port, kConnectTimeoutMs);
  // Checked before the result, so that a stop during the attempt is not logged as a connect error.
  if (connection.IsStopped()) return false;
  if (result.status != IoStatus::kDone || result.error != 0) {
    Log("[KARU Error] Media Socket Connect Error! [%s]\n", address);
    return false;
  }
  connection.Socket().SetReceiveBufferSize(MAX_BUF);
  Log("[KARU Login] Media %s Login Ready! [%s]\n", NameOf(m_stream), address);
  return true;
}

void CMediaSession::Receive(const MediaSettings& settings, CConnection& connection) {
  // Not zeroed, so that a quiet stream never touches most of it.
  const auto buffer = std::make_unique_for_overwrite<std::array<uint8_t, MAX_BUF>>();
  // New for each connection, so that half a frame from the last one is not continued with bytes of
  // the next.
  Reception reception{settings, connection, CFrameAssembler(settings.address), *buffer};
  // Unlike the assembler, the parser outlives the connection, so its clocks have to be restarted
  // here.
  if (m_stream == STREAM_BACKUP) m_parser.RestartClocks();
  m_control.OnMediaReady();

  for (;;) {
    const IoResult received = connection.Receive(reception.buffer, kReceiveTimeoutMs);
    if (received.status == IoStatus::kDone) {
      // False means that the stream is out of step. Returning makes Run drop this connection and
      // make a new one.
      if (!OnBytes(reception, received.size)) return;
    } else if (received.status == IoStatus::kStopped && m_draining) {
      return ReceiveRest(reception);
    } else if (!SurvivesReceive(received, settings.address.c_str())) {
      return;
    }
  }
}

/// For a receive that brought nothing.
bool CMediaSession::SurvivesReceive(const IoResult& received, const char* address) const {
  if (received.status == IoStatus::kTimedOut) {
    // Silence is normal except on an NVR's live stream, where a timeout counts as a lost
    // connection.
    if (m_stream != STREAM_LIVE || !m_owner.GetDeviceType().IsTypeNvr()) return true;
    Log("[KARU Network] NVR Media Session Doesn't Send Media! Try to Reconnect!\n");
  } else if (received.status == IoStatus::kStopped) {
    Log("[KARU Network] Network Interrupted, but OK. (called by shutdown method. Media Session) [%s]\n",
        address);
  } else if (received.status == IoStatus::kClosed) {
    Log("[KARU Network] Media Session Disconnected by User or Device in Control Session! [%s]\n",
        address);
  } else {
    Log("[KARU Network] Media Session Network Error! [%s, %d]\n", address, received.error);
  }
  return false;
}

// Fetches what was still on its way when Drain stopped the thread. It reads from the socket
// directly, with `m_closed` as the signal to give up, since the connection's own stop signal is
// already set.
void CMediaSession::ReceiveRest(Reception& reception) {
  CTcpSocket& socket = reception.connection.Socket();
  uint32_t waitedMs = 0;
  size_t total = 0;
  const auto receive = [&](uint32_t timeoutMs) {
    const uint32_t start = TickCount();
    const IoResult received = socket.Receive(reception.buffer, timeoutMs, m_closed);
    // Counts the time spent waiting, not the time the host takes in OnBytes. The unsigned
    // difference also holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    waitedMs += TickCount() - start;
    total += received.size;
    return received.status == IoStatus::kDone && OnBytes(reception, received.size);
  };

  const CDeadline limit(kDrainLimitMs);
  bool flowing = true;
  // After 4,900 ms of waiting, a receive within a frame gets the remaining 100 ms, while one
  // between frames still gets 300. The loop condition keeps that subtraction from going below
  // zero.
  while (flowing && waitedMs < kDrainWaitMs && total < kDrainBytes && !limit.HasPassed()) {
    // In the middle of a frame, silence is no end.
    flowing =
        receive(reception.assembler.IsWithinFrame() ? kDrainWaitMs - waitedMs : kDrainSilenceMs);
  }
  // What has arrived by a limit is delivered however long the host takes.
  const size_t last = total + socket.Available();
  while (flowing && total < last) flowing = receive(0);

  // `flowing` is still true when a limit, not silence, ended the loop. A Stop that cut the drain
  // short is not reported.
  if (!m_closed.IsSet() && (flowing || reception.assembler.IsWithinFrame())) {
    Log("[KARU Error] Media Still Arriving After Backup End! [%s]\n",
        reception.settings.address.c_str());
  }
}

/// False when the connection has to be made anew.
bool CMediaSession::OnBytes(Reception& reception, size_t count) {
  const DeviceType type = m_owner.GetDeviceType();
  ByteSpan bytes = reception.buffer.first(count);
  // Feed moves `bytes` forward, so one receive can yield several frames. A drain runs with the
  // stop signal set and so must not be ended by it. Bytes left over after a close are dropped
  // without counting as an error.
  while (!bytes.empty() && !m_closed.IsSet() && (m_draining || !reception.connection.IsStopped())) {
    switch (reception.assembler.Feed(bytes, type)) {
      case CFrameAssembler::Outcome::kNeedMore: break;
      case CFrameAssembler::Outcome::kFrame: OnMediaPacket(reception); break;
      case CFrameAssembler::Outcome::kOutOfStep:
        Log("[KARU Error] Invalid Packet Header! Try to Reconnect! (MediaSession CH:%d) [%s], MediaFrameSize:%d, ReceivedSize:%d\n",
            static_cast<int>(m_channel), reception.settings.address.c_str(),
            static_cast<int>(reception.assembler.Frame().Frame().size()),
            static_cast<int>(PacketHeader::kSize + bytes.size()));
        return false;
    }
  }
  return true;
}

void CMediaSession::OnMediaPacket(Reception& reception) {
  const PacketHeader& packet = reception.assembler.LastPacket();
  if ((packet.flags & PacketHeader::kMedia) == 0) {
    Log("[KARU] Unknown Control Packet in Media Session!\n");
    return;
  }

  const DeviceType type = m_owner.GetDeviceType();
  const MediaStreamKind stream = StreamOf(packet.code, m_stream, type);
  // The flag is cleared only by a live frame, as the exchange is not evaluated for other streams.
  if (stream == STREAM_LIVE && std::exchange(reception.firstFrame, false)) {
    m_control.OnFirstLiveFrame();
  }

  const ParsedFrame frame =
      m_parser.Parse(reception.assembler.Frame(), {.stream = stream,
                                                   .type = type,
                                                   .cameraType = GetCameraType(),
                                                   .sessionChannel = m_channel,
                                                   .paused = m_control.GetPausedFlag(),
                                                   .clock = reception.settings.clock,
                                                   .mediaIds = m_mediaIds});
  // Only logged: a frame with neither video nor audio goes no further than the first check in
  // DeliverFrame.
  if (frame.status == QAV_ERR_FAIL) {
    Log("[KARU Error - %s] Error OnReceive in Media Session! [%s, %d]\n",
        type.IsType8011() ? "H264" : "Mpeg4", reception.settings.address.c_str(),
        static_cast<int>(frame.status));
  }
  if (stream == STREAM_SEARCH && frame.time) m_lastSearchTime = *frame.time;
  if (frame.video != nullptr) m_pictureFormat.Set(m_parser.Format());
  DeliverFrame(frame, stream);
}

/// A close either comes first and keeps the record back, or waits for the sink call to return.
template <class Function>
void CMediaSession::Deliver(uint32_t channel, Function callSink) {
  // Entered before `m_closed` is read. The other way round, a Join could find nobody delivering
  // just between the check and the sink call.
  const CActivity::CScope delivering(m_deliveries[channel]);
  MediaSink* sink = m_owner.GetMediaSink();
  if (sink != nullptr && !m_closed.IsSet()) callSink(*sink);
}

void CMediaSession::DeliverFrame(const ParsedFrame& frame, MediaStreamKind stream) {
  if (frame.video == nullptr && frame.audio == nullptr) return;
  Deliver(frame.channel, [&](MediaSink& sink) {
    // Read inside the delivery, which RemoveChannel relies on.
    const uint32_t mediaID = m_mediaIds.Get(frame.channel);
    if (mediaID == 0) return;
    // Recorded footage from a search is delivered as it is, even during a video loss.
    const bool isLost = m_videoLoss && stream != STREAM_SEARCH;
    if (frame.audio != nullptr) {
      if (!isLost) sink.OnAudio(mediaID, frame.audio);
      return;
    }
    // Overwrites the parsed video in place, so the host gets one loss record for each video frame.
    if (isLost) *frame.video = MakeVideoLossRecord(CurrentTime());
    sink.OnVideo(mediaID, frame.video);
  });
}

// Uses the caller's id and does not look it up in the table, so the record goes out even if the
// channel has none there.
void CMediaSession::SendVideoLossFrame(uint32_t mediaID) {
  VideoLossRecord record = MakeVideoLossRecord(CurrentTime());
  Deliver(m_channel, [&](MediaSink& sink) { sink.OnVideo(mediaID, &record); });
}

void CMediaSession::SendBackupEndFrame() {
  BackupEndRecord record = MakeBackupEndRecord();
  // Without a media id there is nobody to tell, and no record is sent.
  const uint32_t mediaID = GetMediaID();
  if (mediaID != 0) Deliver(m_channel, [&](MediaSink& sink) { sink.OnVideo(mediaID, &record); });
}

}  // namespace karu
