// A live session's moves to a position: area zoom, zoom 1x, history and absolute.
#include <iterator>
#include <utility>
#include <variant>

#include "platform/log.h"
#include "streams/live/livesession.h"

namespace karu {
namespace {

// At most five positions are kept; recording a sixth drops the oldest, which moves each remaining
// index down by one.
constexpr size_t kHistorySize = 5;

// Where the fields lie in the reply. The 16-bit values take two bytes each, so pan fills bytes 3
// and 4 and tilt begins at 5. The invert flag lies last, so a reply that has it has the others
// too.
struct PositionReply {
  static constexpr Field<uint8_t> kOperation{2};
  static constexpr Field<uint16_t> kPan{3};
  static constexpr Field<uint16_t> kTilt{5};
  static constexpr Field<uint16_t> kZoom{7};
  static constexpr Field<int8_t> kDirectionFlag{9};
  static constexpr Field<int8_t> kInvertFlag{10};
};

constexpr const char* kMoveFailed = "[KARU Send] Power PTZ Error!\r\n";

}  // namespace

// With `forMove` set, the next position counts as the answer to this query and ends no movement.
// Without it, that position may end one. Each kind of failure reaches the caller as
// QAV_ERR_CONNECT.
CommandStatus CLiveSession::AreaZoomGetPosition(uint8_t channel, bool forMove) {
  const CommandStatus status =
      StartMovement(forMove, "[KARU Evt] AreaZoom Start in Get Position(Move AreaZoom)!\n", [&] {
        return SendPacket(PositionRequest(channel, kPositionQuery),
                          "[KARU Send] AreaZoom Get Status Error!\r\n");
      });
  return status == QAV_OK ? QAV_OK : QAV_ERR_CONNECT;
}

CommandStatus CLiveSession::AreaZoomZoom1x(uint8_t channel) {
  // Works on a copy: pan and tilt stay as last known, and the stored position changes only once
  // the device reports a new one.
  CameraPosition to = m_position.Get().current;
  to.zoom = 0;
  return StartMovement(false, "[KARU Evt] AreaZoom Start in Zoom1x!\n", [&] {
    const CommandStatus status = SendMove(channel, to, "[KARU Send] AreaZoom Zoom 1x Error!\r\n");
    // The target goes into the history, whereas AreaZoom records the position it leaves.
    if (status == QAV_OK) Record(to);
    return status;
  });
}

// Does not call Record, so stepping back through the history never changes it.
CommandStatus CLiveSession::AreaZoomHistory(uint8_t channel, CameraPosition recorded) {
  return StartMovement(false, "[KARU Evt] AreaZoom Start in AreaZoom History!\n",
                       [&] { return SendMove(channel, recorded, nullptr); });
}

// Runs one movement in a fixed order: number the start, send, raise the start event, report the
// start's end, raise the ends now due. Both ways out must call EndStart once, since CMovements
// holds back the end events for as long as it counts a start under way.
template <class Send>
CommandStatus CLiveSession::StartMovement(bool forMove, const char* startedLine, Send send) {
  // Held until the function returns, so it covers the sink calls as well as the send.
  const CActivity::CScope starting(m_starting);
  // Before the send, so that a quick position finds it.
  const uint64_t start =
      m_movements.With([forMove](CMovements& movements) { return movements.Start(forMove); });

  CommandStatus status = QAV_ERR_FAIL;
  try {
    status = send();
  } catch (...) {
    // A throwing send counts as not sent. Without this call the count of starts would stay above
    // zero and no later position could raise an end.
    RaiseEnds(EndStart(start, false));
    throw;
  }
  // The start event comes before EndStart, because from then on the reading thread may raise the
  // end by itself.
  if (status == QAV_OK && m_state != State::kClosed) {
    RaiseAreaZoomEvent(AREA_ZOOM_STARTED);
    Log("%s", startedLine);
  }
  // If the position of a history move arrives before its send has returned, OnPosition counts one
  // end due but returns 0, as one start is under way. EndStart then brings the starts to 0 and
  // returns 1, and the end is raised here, after its start.
  RaiseEnds(EndStart(start, status == QAV_OK));
  return status;
}

// Only the counting happens under the lock; the events are raised after it is released.
uint32_t CLiveSession::EndStart(uint64_t start, bool wasSent) {
  return m_movements.With(
      [&](CMovements& movements) { return movements.EndStart(start, wasSent); });
}

/// A close waits for a start, which gives up what it has yet to raise once the close has begun.
void CLiveSession::RaiseEnds(uint32_t count) {
  for (uint32_t end = 0; end < count && m_state != State::kClosed; ++end) {
    RaiseAreaZoomEvent(AREA_ZOOM_ENDED);
  }
}

CommandStatus CLiveSession::AreaZoomAbsolute(uint8_t channel, CameraPosition position) {
  const CommandStatus status = SendMove(channel, position, kMoveFailed);
  if (status == QAV_OK) Record(position);
  return status;
}

CommandStatus CLiveSession::AreaZoom(uint8_t channel, const AreaZoomBlock& area) {
  const PictureFormat picture = m_media.GetPictureFormat();
  // Planning and storing are one step under the lock, so two area zooms cannot both be planned
  // from the same stored state.
  const AreaZoomMove move = m_position.With([&](AreaZoomStart& start) {
    const AreaZoomMove planned = PlanAreaZoom(Type(), area, picture, start);
    start.current = planned.from;
    start.zoomTarget = planned.to.zoom;
    return planned;
  });
  const CommandStatus status = SendMove(channel, move.to, kMoveFailed);
  // So that the history can undo the zoom.
  if (status == QAV_OK) Record(move.from);
  return status;
}

CommandStatus CLiveSession::SendMove(uint8_t channel, CameraPosition to, const char* failureLine) {
  return SendPacket(PositionRequest(channel, kPositionMove, to), failureLine);
}

void CLiveSession::Record(CameraPosition position) {
  m_positionHistory.With([&](std::vector<CameraPosition>& history) {
    if (history.size() == kHistorySize) history.erase(history.begin());
    history.push_back(position);
  });
}

// Index 0 is the oldest. With three positions recorded, 0 to 2 are valid and -1 or 3 give nullopt.
// The signed size keeps a negative index from being compared as a huge unsigned one.
std::optional<CameraPosition> CLiveSession::Recorded(int32_t index) const {
  const std::vector<CameraPosition> history = m_positionHistory.Get();
  if (index < 0 || index >= std::ssize(history)) return std::nullopt;
  return history[static_cast<size_t>(index)];
}

void CLiveSession::OnAreaZoomReply(ByteSpan data) {
  const ByteReader reply(data);
  switch (reply[PositionReply::kOperation]) {
    case kMovementStarted: RaiseAreaZoomEvent(AREA_ZOOM_STARTED); break;
    case kPositionMove: CompleteMove(); break;
    case kPositionQuery:
      // A reply too short for the last field is dropped whole: the stored position, the waiting
      // requests and the movement count stay as they are.
      if (!reply.Has(PositionReply::kInvertFlag)) break;
      OnPosition(reply);
      // This answers a command that asked for the position before its move.
      CompleteMove();
      break;
    default: break;
  }
}

void CLiveSession::OnPosition(const ByteReader& reply) {
  const CameraPosition position{reply[PositionReply::kPan], reply[PositionReply::kTilt],
                                reply[PositionReply::kZoom]};
  m_position.With([&](AreaZoomStart& start) {
    // The whole struct is replaced, so the zoom target set by the last area zoom has to be carried
    // over by hand.
    start = {position, reply[PositionReply::kDirectionFlag], reply[PositionReply::kInvertFlag],
             start.zoomTarget};
  });
  // `block` refers into the request itself, so it must be filled before Answer.
  if (std::optional<kr_request_t> request = m_owner.TakeRequest({QAV_CMD_PTZ_GET_POS})) {
    auto& block = std::get<PositionBlock>(request->pReqData);
    block.nPan = position.pan;
    block.nTilt = position.tilt;
    block.nZoom = position.zoom;
    m_owner.Answer(*request, QAV_OK);
  }
  // With no start under way, this thread raises also the ends that an interrupted one left.
  RaiseEnds(m_movements.With([](CMovements& movements) { return movements.OnPosition(); }));
}

// One reply completes at most one command, tried in the order listed. If a history move and an
// area zoom are both waiting, the history move is completed first and the area zoom by the next
// reply.
void CLiveSession::CompleteMove() {
  for (const qav_cmd_t cmd : {QAV_CMD_AREA_ZOOM_HISTORY_CONTROL, QAV_CMD_ZOOM_1X_CONTROL,
                              QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL, QAV_CMD_AREA_ZOOM_CONTROL}) {
    if (m_owner.Complete({cmd})) return;
  }
}

void CLiveSession::RaiseAreaZoomEvent(AreaZoomState state) {
  areazoomEvent event{.objectID = m_owner.GetObjectID(), .nState = state};
  event.objectID.bType = OBJECT_CHANNEL;
  event.objectID.bGroup = 1;
  // For a device with channels the index is one higher than `m_channel`: 3 is reported as 4.
  // Otherwise it is 0.
  event.objectID.bIndex = static_cast<uint8_t>(Type().HasChannels() ? m_channel + 1 : 0);
  m_owner.ReportEvent(QAV_EVT_AREA_ZOOM, &event);
}

}  // namespace karu
