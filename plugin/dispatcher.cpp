// Execute: routes a command to its handler, and gives the handlers their ways to end one.
#include <algorithm>
#include <iterator>
#include <variant>

#include "platform/log.h"
#include "plugin/boundary.h"
#include "plugin/device.h"
#include "wire/text.h"

namespace karu {
namespace {

/// Commands that hosts are known to send, and that no device of this family has.
constexpr uint32_t kUnsupportedCommands[] = {11, 19, 20, 21, 26, 27, 28, 29, 36};

RequestKey KeyOf(qav_cmd_t cmd, const RequestData& block) {
  if (const auto* media = std::get_if<MediaRequest>(&block)) {
    return {cmd, media->nMediaID, media->nOperation};
  }
  if (const auto* authority = std::get_if<AuthorityBlock>(&block)) {
    return {cmd, 0, authority->bOperation == AUTHORITY_GET ? AUTHORITY_GET : AUTHORITY_RELEASE};
  }
  return {cmd};
}

}  // namespace

int32_t CDevice::Execute(int32_t nCmd, void* pParam, uint32_t* pReqID) {
  return StatusWithoutExceptions([&] {
    // The host may remove the device from inside an answer that this call gives.
    const std::shared_ptr<CDevice> self = shared_from_this();
    return Dispatch({static_cast<qav_cmd_t>(nCmd), pParam, pReqID != nullptr ? *pReqID : 0});
  });
}

CommandStatus CDevice::Dispatch(const Command& command) {
  struct Route {
    qav_cmd_t code;
    CommandStatus (CDevice::*handler)(const Command&);
    bool needsBlock = true;
  };
  static constexpr Route kRoutes[] = {
      {QAV_CMD_DEVICE_CONNECT, &CDevice::Connect},
      {QAV_CMD_DEVICE_CONNECT2, &CDevice::Connect},
      {QAV_CMD_DEVICE_RECONNECT, &CDevice::Reconnect},
      {QAV_CMD_DEVICE_RECONNECT2, &CDevice::Reconnect},
      {QAV_CMD_DEVICE_DISCONNECT, &CDevice::Disconnect, false},
      {QAV_CMD_DEVICE_DISCONNECT2, &CDevice::Disconnect, false},
      {QAV_CMD_DEVICE_DELETE, &CDevice::Delete, false},
      {QAV_CMD_OBJECT_LIST, &CDevice::RequestObjectList, false},
      {QAV_CMD_ALARM_OUT_CONTROL, &CDevice::SwitchAlarmOut},
      {QAV_CMD_DEVICE_TALK, &CDevice::SwitchTalk},
      {QAV_CMD_AUDIO_DATA, &CDevice::SendAudio},
      {QAV_CMD_MEDIA_REQUEST, &CDevice::RequestMedia},
      {QAV_CMD_AUTHORITY, &CDevice::RequestAuthority},
      {QAV_CMD_SEARCH_CONTROL, &CDevice::ControlSearch},
      {QAV_CMD_SEARCH_CALENDAR, &CDevice::QueueSearch},
      {QAV_CMD_SEARCH_DAY, &CDevice::QueueSearch},
      {QAV_CMD_CAMERA_MENU, &CDevice::CameraMenu},
      {QAV_CMD_PTZ_CAMERA_CONTROL, &CDevice::PtzControl},
      {QAV_CMD_HPTZ_MOVE, &CDevice::PresetControl},
      {QAV_CMD_HPTZ_ADD, &CDevice::PresetControl},
      {QAV_CMD_HPTZ_LIST, &CDevice::PresetControl},
      {QAV_CMD_HPTZ_DELETE, &CDevice::PresetControl},
      {QAV_CMD_HPTZ_DELETE_ALL, &CDevice::PresetControl},
      {QAV_CMD_AREA_ZOOM_CONTROL, &CDevice::AreaZoom},
      {QAV_CMD_ZOOM_1X_CONTROL, &CDevice::Zoom1x},
      {QAV_CMD_AREA_ZOOM_HISTORY_CONTROL, &CDevice::AreaZoomHistory},
      {QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL, &CDevice::PositionControl},
      {QAV_CMD_PTZ_GET_POS, &CDevice::PositionControl},
  };

  const Route* route = std::ranges::find(kRoutes, command.code, &Route::code);
  if (route == std::end(kRoutes)) {
    if (std::ranges::count(kUnsupportedCommands, command.code) == 0) {
      Log("[KARU] Err! Unknown Command:%d\r\n", static_cast<int>(command.code));
    }
    return Refuse(command, QAV_ERR_NOT_SUPPORTED);
  }
  if (route->needsBlock && command.param == nullptr) return QAV_ERR_INVALID_PARAM;
  return (this->*route->handler)(command);
}

kr_request_t CDevice::RequestFor(const Command& command, const RequestData& block) const {
  return {.nReqID = command.reqID,
          .nDeviceID = m_deviceId,
          .key = KeyOf(command.code, block),
          .pReqData = block};
}

CQueuedCommand CDevice::Queue(const Command& command, const RequestData& block) {
  return {*m_queue, RequestFor(command, block)};
}

/// Answers as for a queued command: with a copy of the block, and not for request id 0.
CommandStatus CDevice::AnswerAtOnce(const Command& command, const RequestData& block,
                                    CommandStatus status) {
  kr_request_t request = RequestFor(command, block);
  Answer(request, status);
  return status;
}

CommandStatus CDevice::Refuse(const Command& command, CommandStatus status, void* data) {
  ReportResult(command.code, command.reqID, data, status);
  return status;
}

std::string CDevice::AddressForLog(const qavDeviceInfo& info) {
  const bool isTerminated = std::span(info.szAddress).back() == '\0';
  return std::string(isTerminated ? TextOf(info.szAddress) : "Address is NULL");
}

}  // namespace karu
