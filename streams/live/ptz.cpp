// A live session's pan, tilt and lens control, camera menu and presets.
#include <iterator>
#include <variant>

#include "platform/clock.h"
#include "streams/live/livesession.h"
#include "wire/text.h"

namespace karu {
namespace {

// Taken from the array itself, so the reported count and the loops over presets match the size of
// the list.
constexpr uint8_t kPresetCount = std::size(hptzList{}.entries);
constexpr uint32_t kPauseBetweenDeletesMs = 100;
constexpr uint32_t kPauseBetweenStopsMs = 50;

// Builds the list without asking the device: each entry is present whether or not a preset is
// stored there. Numbers start at 1, and the seventh entry is named "Preset 07".
hptzList PresetList(ucObjectID channel) {
  hptzList list{.objectID = channel, .nCount = kPresetCount};
  int number = 0;
  for (hptzEntry& entry : list.entries) {
    entry.nNumber = static_cast<uint32_t>(++number);
    FormatText(entry.szName, "Preset %02d", number);
  }
  return list;
}

}  // namespace

// An operation for which PtzRequest gives no request is turned down before anything is sent.
CommandStatus CLiveSession::PtzControl(uint8_t channel, uint32_t operation, uint32_t speed) {
  const std::optional<Request> request = PtzRequest(channel, operation, speed);
  if (!request) return QAV_ERR_PTZ_NOT_SUPPORTED;
  const CommandStatus status = SendPacket(*request, "[KARU Send] PTZ Control Error!\r\n");
  // After a stop the position is asked for as well, not for a move, so that the answer can end the
  // movement. The caller gets the status of the stop alone.
  if (operation == kPtzStopAndReport)
    AreaZoomGetPosition(static_cast<uint8_t>(m_channel + 1), false);
  return status;
}

CommandStatus CLiveSession::CameraMenu(uint8_t channel, uint32_t key) {
  const DeviceType camera = GetCameraType();
  return SendPacket(camera.IsTypeCamera() ? CameraMenuDirectRequest(camera, key)
                                          : CameraMenuRequest(channel, key),
                    "[KARU Send] Camera Menu Control Error!\r\n");
}

CommandStatus CLiveSession::HptzMove(uint8_t channel, HptzKind kind, uint8_t number) {
  return SendPacket(HptzMoveRequest(channel, kind, number), "[KARU Send] HPTZ Move Error!\r\n");
}

CommandStatus CLiveSession::HptzAdd(uint8_t channel, HptzKind kind, uint8_t number) {
  return SendPacket(HptzEditRequest(channel, kind, kStorePreset, number),
                    "[KARU Send] HPTZ Add Error!\r\n");
}

// Sends nothing: the waiting request is answered at once, on the calling thread.
CommandStatus CLiveSession::HptzList() {
  CompleteWithPresets(QAV_CMD_HPTZ_LIST);
  return QAV_OK;
}

CommandStatus CLiveSession::HptzDelete(uint8_t channel, HptzKind kind, uint8_t number) {
  // For presets this number means all of them, so a single delete must not let it through.
  // HptzDeleteAll builds its own request for that.
  if (kind == HPTZ_PRESET && number == kAllPresets) return QAV_ERR_INVALID_PARAM;
  return SendPacket(HptzEditRequest(channel, kind, kDeletePreset, number),
                    "[KARU Send] HPTZ Delete Error!\r\n");
}

CommandStatus CLiveSession::HptzDeleteAll(uint8_t channel, HptzKind kind) {
  if (!GetCameraType().IsSixStreamCamera()) {
    return SendPacket(HptzEditRequest(channel, kind, kDeletePreset, kAllPresets),
                      "[KARU Send] HPTZ Delete All Error!\r\n");
  }
  CommandStatus status = QAV_OK;
  // One request for each preset, from 1 up, with a pause after each. The call therefore blocks for
  // at least 100 ms times the number of presets.
  for (uint8_t number = 1; number <= kPresetCount; ++number) {
    status = HptzDelete(channel, kind, number);
    SleepMs(kPauseBetweenDeletesMs);
  }
  return status;
}

void CLiveSession::OnPtzReply(ByteSpan data) {
  constexpr Field<uint8_t> kOperation{2};
  constexpr Field<uint8_t> kNumber{3};
  const ByteReader reply(data);
  // Without a number the reply is ignored, and the requests that wait go on waiting.
  if (!reply.Has(kNumber)) return;

  switch (reply[kOperation]) {
    case kGoToPreset:
    case kStartScan:
    case kStartAutopan: m_owner.Complete({QAV_CMD_HPTZ_MOVE}); break;
    case kStorePreset: CompleteWithPresets(QAV_CMD_HPTZ_ADD); break;
    case kDeletePreset:
      // Where all presets go one by one, the first reply ends that command.
      if (!CompleteWithPresets(QAV_CMD_HPTZ_DELETE_ALL) && reply[kNumber] != kAllPresets) {
        // Reached only when no delete-all command was waiting. A reply that names all presets does
        // not complete a single delete.
        CompleteWithPresets(QAV_CMD_HPTZ_DELETE);
      }
      break;
    default: m_owner.Complete({QAV_CMD_PTZ_CAMERA_CONTROL});
  }
}

// False when no such command is waiting, which lets OnPtzReply try the next one. The list lives on
// the stack, for the length of the Answer call.
bool CLiveSession::CompleteWithPresets(qav_cmd_t cmd) {
  const std::optional<kr_request_t> request = m_owner.TakeRequest({cmd});
  if (!request) return false;
  hptzList list = PresetList(std::get<HptzBlock>(request->pReqData).objectID);
  m_owner.Answer(*request, QAV_OK, &list);
  return true;
}

/// A menu key acts like a held direction, until the camera is told to stop.
void CLiveSession::OnCameraMenuReply() {
  std::optional<kr_request_t> request = m_owner.TakeRequest({QAV_CMD_CAMERA_MENU});
  if (!request) return;
  // Copied out before the request is answered, as the stops below still need it.
  const uint8_t channel = std::get<CameraMenuBlock>(request->pReqData).objectID.bIndex;
  m_owner.Answer(*request, QAV_OK);

  // Channels count from 1 here. For one out of range the host has its answer already, but no stop
  // is sent.
  if (channel < 1 || channel > kMaxChannels) return;
  PtzControl(channel, kPtzStopAndReport, 0);
  // The stop is repeated after 50 ms, unless Pause returns false.
  if (Pause(kPauseBetweenStopsMs)) PtzControl(channel, kPtzStopAndReport, 0);
}

}  // namespace karu
