// The commands for a device as a whole: its connection, its objects, alarm outputs and talk.
#include "platform/log.h"
#include "plugin/counted.h"
#include "plugin/device.h"
#include "plugin/deviceinfoversions.h"

namespace karu {
namespace {

bool IsSecondVersion(qav_cmd_t cmd) {
  return cmd == QAV_CMD_DEVICE_CONNECT2 || cmd == QAV_CMD_DEVICE_RECONNECT2 ||
         cmd == QAV_CMD_DEVICE_DISCONNECT2;
}

const char* VersionForLog(qav_cmd_t cmd) { return IsSecondVersion(cmd) ? "2" : ""; }

qavDeviceInfo ReadDeviceInfo(const Command& command) {
  if (!IsSecondVersion(command.code)) return command.Block<qavDeviceInfo>();
  qavDeviceInfo info;
  ConvertDeviceInfo(info, command.Block<qavDeviceInfo2>());
  return info;
}

bool HasConnectMode(const qavDeviceInfo& info) {
  return info.nConnectMode == CONNECT_BY_ADDRESS || info.nConnectMode == CONNECT_BY_DDNS;
}

/// As opposed to the device session.
bool TalksOnLiveSession(DeviceType type) { return type.IsRecorder() && !type.IsType8011(); }

/// Tells the host which object does the talking.
TalkBlock MarkedFor(DeviceType type, TalkBlock block, CommandStatus status) {
  ucObjectID& talker = block.objectID;
  if (type.IsTypeDvr() || type.IsTypeVideoServer()) {
    talker.bType = type.IsTypeDvr() ? OBJECT_RECORDER : OBJECT_VIDEO_SERVER;
    talker.bGroup = 1;
  } else if (type.ProfileStreams() > 0 && status == QAV_OK) {
    talker.bType = OBJECT_CHANNEL;
  } else {
    return block;
  }
  talker.bIndex = 0;
  talker.bReserved = 0;
  return block;
}

}  // namespace

CommandStatus CDevice::Connect(const Command& command) {
  const qavDeviceInfo info = ReadDeviceInfo(command);
  Log("[KARU Cmd] Device Connect%s [%s]\n", VersionForLog(command.code),
      AddressForLog(info).c_str());
  if (HasConnectMode(info)) CloseSessions();
  return OpenDeviceSession(command, info);
}

CommandStatus CDevice::Reconnect(const Command& command) {
  {
    const CCounted reconnecting(m_reconnecting);
    CloseSessions();
  }
  Log("[KARU Cmd] Device Re-Connect%s.\r\n", VersionForLog(command.code));
  return OpenDeviceSession(command, ReadDeviceInfo(command));
}

CommandStatus CDevice::OpenDeviceSession(const Command& command, const qavDeviceInfo& info) {
  if (!HasConnectMode(info)) return AnswerAtOnce(command, {}, QAV_ERR_CONNECT);

  const CScopedLock lock(m_lock);
  // A sink or another thread may have connected meanwhile, and that must not see this command.
  StopDeviceSession();
  const bool isReconnect =
      command.code == QAV_CMD_DEVICE_RECONNECT || command.code == QAV_CMD_DEVICE_RECONNECT2;
  if (!isReconnect) DrainRequests();
  m_identity.With([&](Identity& identity) { identity.deviceInfo = info; });
  CQueuedCommand queued = Queue(command);
  return queued.KeepIfOk(OpenSession(*m_deviceSession));
}

CommandStatus CDevice::Disconnect(const Command& command) {
  const char* version = VersionForLog(command.code);
  Log("[KARU Cmd] Device Disconnect%s.\r\n", version);
  CloseSessions();
  {
    // A connect that a sink or another thread has made meanwhile counts as the earlier command.
    const CScopedLock lock(m_lock);
    StopDeviceSession();
    if (command.reqID != 0) DrainRequests();
  }
  m_deviceSession->Join();
  if (command.reqID == 0) {
    Log("[KARU Error] No Device Disconnect%s Request!\r\n", version);
    return QAV_OK;
  }
  AnswerAtOnce(command, {}, QAV_OK);
  Log("[KARU Res] Device Disconnect%s.\r\n", version);
  return QAV_OK;
}

CommandStatus CDevice::Delete(const Command& /*command*/) {
  Log("[KARU Cmd] Device Delete.\r\n");
  return QAV_OK;
}

CommandStatus CDevice::RequestObjectList(const Command& command) {
  CQueuedCommand queued = Queue(command);
  Log("[KARU Cmd] Object List [%s]\n", AddressForLog(m_identity.Get().deviceInfo).c_str());
  return queued.KeepIfOk(m_deviceSession->GetObjectListMethod());
}

CommandStatus CDevice::SwitchAlarmOut(const Command& command) {
  const auto block = command.Block<AlarmOutBlock>();
  CQueuedCommand queued = Queue(command, block);
  Log("[KARU Cmd] Alarm Out Control.\r\n");
  return queued.KeepIfOk(m_deviceSession->SendAlarmOut(block.objectID.bIndex, block.nOn == 1));
}

CommandStatus CDevice::SwitchTalk(const Command& command) {
  const auto block = command.Block<TalkBlock>();
  const DeviceType type = GetDeviceType();
  const auto answer = [&](CommandStatus status) {
    return AnswerAtOnce(command, MarkedFor(type, block, status), status);
  };
  Log("[KARU Cmd] Device Talk.\r\n");
  if (block.nOn == m_talkState) return answer(QAV_ERR_INVALID_PARAM);

  const bool on = block.nOn == 1;
  const uint32_t channel = block.objectID.bIndex - 1U;
  CommandStatus status = QAV_ERR_FAIL;
  if (!TalksOnLiveSession(type)) {
    status = m_deviceSession->SendTalk(on);
  } else if (const std::shared_ptr<CLiveSession> session = LiveSession(channel)) {
    status = session->Talk(on);
  }
  // A stop that cannot be sent has still come true.
  if (on && status != QAV_OK) return answer(status);

  if (on) m_talkChannel = channel;
  m_talkState = block.nOn;
  return answer(QAV_OK);
}

CommandStatus CDevice::SendAudio(const Command& command) {
  const uint32_t size = command.Block<AudioFrameRecord>().nDataSize;
  if (size > Request::kMaxData) return QAV_ERR_INVALID_PARAM;
  const ByteSpan audio(static_cast<const uint8_t*>(command.param) + sizeof(AudioFrameRecord), size);

  if (!TalksOnLiveSession(GetDeviceType())) return m_deviceSession->SendAudio(audio);
  const std::shared_ptr<CLiveSession> session = LiveSession(m_talkChannel);
  return session ? session->SendAudio(audio) : QAV_OK;
}

}  // namespace karu
