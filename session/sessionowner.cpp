#include "session/sessionowner.h"

namespace karu {

void ISessionOwner::ReportResult(uint32_t cmd, uint32_t reqID, void* data,
                                 CommandStatus status) const {
  CommandResult result{.nCmd = cmd,
                       .wReqID = static_cast<uint16_t>(reqID),
                       .nDeviceID = GetDeviceID(),
                       .pData = data,
                       .nStatus = status};
  if (DevSink* sink = GetDevSink()) sink->OnResult(&result);
}

void ISessionOwner::ReportEvent(qav_event_t code, void* data, uint32_t value) const {
  qavEvent event{.nEvent = code, .nDeviceID = GetDeviceID(), .nValue = value, .pData = data};
  if (DevSink* sink = GetDevSink()) sink->OnEvent(&event);
}

void ISessionOwner::ReportMediaEvent(MediaEventKind kind, MediaStreamKind stream, uint32_t mediaID,
                                     int32_t value, CommandStatus status) const {
  midEvent event{.nKind = kind,
                 .nMediaID = mediaID,
                 .nStreamKind = stream,
                 .nValue = value,
                 .objectID = GetObjectID()};
  ReportEvent(QAV_EVT_MEDIA, &event, status);
}

void ISessionOwner::Answer(kr_request_t& request, CommandStatus status) const {
  Answer(request, status, request.Block());
}

void ISessionOwner::Answer(const kr_request_t& request, CommandStatus status, void* data) const {
  if (request.nReqID != 0) ReportResult(request.key.nCmd, request.nReqID, data, status);
}

bool ISessionOwner::Complete(RequestKey key, CommandStatus status) {
  std::optional<kr_request_t> request = TakeRequest(key);
  if (request) Answer(*request, status);
  return request.has_value();
}

void ISessionOwner::ReportStreamOpened(MediaStreamKind stream, uint32_t mediaID,
                                       CommandStatus status) {
  if (Complete({QAV_CMD_MEDIA_REQUEST, mediaID, MEDIA_OPEN}, status)) return;
  ReportMediaEvent(MID_OPENED, stream, mediaID, 1, status);
}

void ISessionOwner::ReportStreamClosed(MediaStreamKind stream, uint32_t mediaID) {
  if (Complete({QAV_CMD_MEDIA_REQUEST, mediaID, MEDIA_CLOSE})) return;
  ReportMediaEvent(MID_CLOSED, stream, mediaID);
}

}  // namespace karu
