// The commands that steer a camera through its channel's live session.
#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/log.h"
#include "plugin/device.h"

namespace karu {
namespace {

/// A move is computed from the camera's position, so that is asked for first.
void RefreshPosition(CLiveSession& session, uint8_t channel) {
  constexpr uint32_t kTimeToReplyMs = 1000;
  session.AreaZoomGetPosition(channel, true);
  SleepMs(kTimeToReplyMs);
}

const char* PresetActionForLog(qav_cmd_t cmd) {
  switch (cmd) {
    case QAV_CMD_HPTZ_MOVE: return "Move";
    case QAV_CMD_HPTZ_ADD: return "Add";
    case QAV_CMD_HPTZ_LIST: return "List";
    case QAV_CMD_HPTZ_DELETE: return "Delete";
    default: return "Delete All";
  }
}

}  // namespace

CDevice::Camera CDevice::ChooseCamera(ucObjectID addressed) {
  if (addressed.bIndex > kMaxChannels) return {};
  const uint8_t streams = GetDeviceType().ProfileStreams();
  if (addressed.bIndex == 0 && streams > 0) {
    // Each of its streams reaches the same camera.
    for (uint32_t stream = streams; stream-- > 0;) {
      if (auto session = LiveSession(stream)) return {std::move(session), 1};
    }
    return {};
  }
  const uint8_t channel = std::max<uint8_t>(addressed.bIndex, 1);
  return {LiveSession(channel - 1U), channel};
}

/// Queues the command for the camera's reply, and has `function` send it.
template <class Function>
CommandStatus CDevice::Steer(const Command& command, ucObjectID addressed, const RequestData& block,
                             Function function) {
  const Camera camera = ChooseCamera(addressed);
  if (!camera.session) return QAV_ERR_FAIL;
  CQueuedCommand queued = Queue(command, block);
  return queued.KeepIfOk(function(*camera.session, camera.channel));
}

CommandStatus CDevice::CameraMenu(const Command& command) {
  const auto block = command.Block<CameraMenuBlock>();
  Log("[KARU Cmd] Camera Menu.\r\n");
  return Steer(command, block.objectID, block, [&](CLiveSession& session, uint8_t channel) {
    return session.CameraMenu(channel, block.nKey);
  });
}

CommandStatus CDevice::PtzControl(const Command& command) {
  const auto block = command.Block<PtzControlBlock>();
  Log("[KARU Cmd] PTZ Camera Control.\r\n");
  return Steer(command, block.objectID, block, [&](CLiveSession& session, uint8_t channel) {
    return session.PtzControl(channel, block.nOperation, block.nSpeed);
  });
}

CommandStatus CDevice::PresetControl(const Command& command) {
  const auto block = command.Block<HptzBlock>();
  const auto kind = static_cast<HptzKind>(block.nKind);
  const auto number = static_cast<uint8_t>(block.nNumber);
  if (kind != HPTZ_PRESET && kind != HPTZ_SCAN && kind != HPTZ_AUTOPAN) {
    Log("[KARU Cmd] HPTZ Move Control, But Not Supported (Preset, Scan, and Autopan Supported only).\r\n");
    return QAV_ERR_PTZ_NOT_SUPPORTED;
  }
  Log("[KARU Cmd] HPTZ %s Control.\r\n", PresetActionForLog(command.code));
  return Steer(command, block.objectID, block, [&](CLiveSession& session, uint8_t channel) {
    switch (command.code) {
      case QAV_CMD_HPTZ_MOVE: return session.HptzMove(channel, kind, number);
      case QAV_CMD_HPTZ_ADD: return session.HptzAdd(channel, kind, number);
      case QAV_CMD_HPTZ_LIST: return session.HptzList();
      case QAV_CMD_HPTZ_DELETE: return session.HptzDelete(channel, kind, number);
      default: return session.HptzDeleteAll(channel, kind);
    }
  });
}

CommandStatus CDevice::AreaZoom(const Command& command) {
  const auto block = command.Block<AreaZoomBlock>();
  Log("[KARU Cmd] Area Zoom Control.\r\n");
  if (block.nScreenWidth == 0 || block.nScreenHeight == 0) return QAV_ERR_INVALID_PARAM;
  return Steer(command, block.objectID, block, [&](CLiveSession& session, uint8_t channel) {
    RefreshPosition(session, channel);
    return session.AreaZoom(channel, block);
  });
}

CommandStatus CDevice::Zoom1x(const Command& command) {
  const auto block = command.Block<ucObjectID>();
  Log("[KARU Cmd] Zoom 1x Control.\r\n");
  return Steer(command, block, block, [](CLiveSession& session, uint8_t channel) {
    return session.AreaZoomZoom1x(channel);
  });
}

CommandStatus CDevice::AreaZoomHistory(const Command& command) {
  const auto block = command.Block<AreaZoomBlock>();
  Log("[KARU Cmd] Area Zoom History Control.\r\n");
  const Camera camera = ChooseCamera(block.objectID);
  if (!camera.session) return QAV_ERR_FAIL;
  const std::optional<CameraPosition> position = camera.session->Recorded(block.nHistoryIndex);
  if (!position) return AnswerAtOnce(command, block, QAV_ERR_INVALID_PARAM);
  CQueuedCommand queued = Queue(command, block);
  return queued.KeepIfOk(camera.session->AreaZoomHistory(camera.channel, *position));
}

CommandStatus CDevice::PositionControl(const Command& command) {
  const auto block = command.Block<PositionBlock>();
  const bool moves = command.code == QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL;
  Log("%s", moves ? "[KARU Cmd] Area Zoom Absolute Control.\r\n" : "[KARU Cmd] PTZ Get Pos.\n");

  const auto [session, channel] = ChooseCamera(block.objectID);
  if (!session) {
    if (channel != 0) Refuse(command, QAV_ERR_NO_LIVE_SESSION, command.param);
    return QAV_ERR_FAIL;
  }
  CQueuedCommand queued = Queue(command, block);
  if (!moves) return queued.KeepIfOk(session->AreaZoomGetPosition(channel, false));
  RefreshPosition(*session, channel);
  return queued.KeepIfOk(
      session->AreaZoomAbsolute(channel, {block.nPan, block.nTilt, block.nZoom}));
}

}  // namespace karu
