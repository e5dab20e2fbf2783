#include "tests/support/recordinghost.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace karu::test {
namespace {

Bytes Copy(const void* first, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(first);
  return bytes != nullptr ? Bytes(bytes, bytes + size) : Bytes{};
}

// A command that asks for data brings its own block back when it fails.
size_t DataSize(const CommandResult& result) {
  const bool done = result.nStatus == QAV_OK;
  switch (result.nCmd) {
    case QAV_CMD_OBJECT_LIST: return sizeof(qavObjects);
    case QAV_CMD_MEDIA_REQUEST: return sizeof(MediaRequest);
    case QAV_CMD_DEVICE_TALK: return sizeof(TalkBlock);
    case QAV_CMD_SEARCH_CONTROL: return sizeof(SearchControlBlock);
    case QAV_CMD_CAMERA_MENU: return sizeof(CameraMenuBlock);
    case QAV_CMD_PTZ_CAMERA_CONTROL: return sizeof(PtzControlBlock);
    case QAV_CMD_HPTZ_MOVE: return sizeof(HptzBlock);
    case QAV_CMD_HPTZ_ADD:
    case QAV_CMD_HPTZ_LIST:
    case QAV_CMD_HPTZ_DELETE:
    case QAV_CMD_HPTZ_DELETE_ALL: return done ? sizeof(hptzList) : sizeof(HptzBlock);
    case QAV_CMD_SEARCH_CALENDAR: return sizeof(SearchDateRequest);
    case QAV_CMD_SEARCH_DAY: return done ? sizeof(qavResultDay) : sizeof(SearchDateRequest);
    case QAV_CMD_ALARM_OUT_CONTROL: return sizeof(AlarmOutBlock);
    case QAV_CMD_AUTHORITY: return sizeof(AuthorityBlock);
    case QAV_CMD_AREA_ZOOM_CONTROL:
    case QAV_CMD_AREA_ZOOM_HISTORY_CONTROL: return sizeof(AreaZoomBlock);
    case QAV_CMD_ZOOM_1X_CONTROL: return sizeof(ucObjectID);
    case QAV_CMD_AREA_ZOOM_ABSOLUTE_CONTROL:
    case QAV_CMD_PTZ_GET_POS: return sizeof(PositionBlock);
    default: return 0;
  }
}

size_t DataSize(const qavEvent& event) {
  switch (event.nEvent) {
    case QAV_EVT_OBJECT_LIST: return sizeof(qavObjects);
    case QAV_EVT_DEVICE_EVENT:
    case QAV_EVT_ALARM: return sizeof(qavDeviceEvent);
    case QAV_EVT_MEDIA: return sizeof(midEvent);
    case QAV_EVT_DEVICE_FOUND: return sizeof(FoundDeviceRecord);
    case QAV_EVT_IP_INSTALL: return sizeof(IpInstallRecord);
    case QAV_EVT_AREA_ZOOM: return sizeof(areazoomEvent);
    default: return 0;
  }
}

std::vector<qavObject> CopyObjects(const qavObjects& list) {
  return {list.pObjects, list.pObjects + list.nCount};
}

std::vector<DayChannel> CopyDay(const qavResultDay& day) {
  std::vector<DayChannel> channels;
  for (const DayChannelEntry& entry : std::span(day.entries, day.m_nCount)) {
    channels.push_back({entry, {entry.records, entry.records + entry.recordCount}});
  }
  return channels;
}

template <typename Header>
Record CopyFrame(Record::Kind kind, uint32_t mediaID, const Header* header) {
  return {.kind = kind,
          .mediaID = mediaID,
          .data = BytesOf(*header),
          .payload = Copy(header + 1, header->nDataSize)};
}

void RequireSuccess(const Record& result) {
  if (result.status != QAV_OK) throw std::runtime_error("unexpected " + result.Describe());
}

}  // namespace

std::string Record::Describe() const {
  if (kind == kResult) return "result " + std::to_string(code) + ": " + std::to_string(status);
  if (kind == kEvent) return "event " + std::to_string(code);
  return (kind == kVideo ? "video " : "audio ") + std::to_string(mediaID) + ": " +
         std::to_string(payload.size()) + " bytes";
}

std::ostream& operator<<(std::ostream& out, const Record& record) {
  return out << record.Describe();
}

Filter IsResult() {
  return [](const Record& r) { return r.kind == Record::kResult; };
}

Filter IsResult(uint32_t cmd) {
  return [=](const Record& r) { return r.kind == Record::kResult && r.code == cmd; };
}

Filter IsAnswerTo(uint32_t reqID) {
  return [=](const Record& r) { return r.kind == Record::kResult && r.reqID == reqID; };
}

Filter IsEvent() {
  return [](const Record& r) { return r.kind == Record::kEvent; };
}

Filter IsEvent(uint32_t event) {
  return [=](const Record& r) { return r.kind == Record::kEvent && r.code == event; };
}

Filter IsMediaEvent(uint32_t kind, uint32_t mediaID) {
  return [=](const Record& r) {
    return r.kind == Record::kEvent && r.code == QAV_EVT_MEDIA && r.mediaID == mediaID &&
           r.As<midEvent>().nKind == kind;
  };
}

Filter IsVideo(uint32_t mediaID) {
  return [=](const Record& r) { return r.kind == Record::kVideo && r.mediaID == mediaID; };
}

Filter IsPicture(uint32_t mediaID) {
  return [=](const Record& r) {
    return r.kind == Record::kVideo && r.mediaID == mediaID && !r.payload.empty();
  };
}

Filter IsAudio(uint32_t mediaID) {
  return [=](const Record& r) { return r.kind == Record::kAudio && r.mediaID == mediaID; };
}

void CRecordingHost::OnResult(CommandResult* pResult) {
  Record record{.kind = Record::kResult,
                .code = pResult->nCmd,
                .deviceID = pResult->nDeviceID,
                .reqID = pResult->wReqID,
                .status = pResult->nStatus,
                .raw = BytesOf(*pResult),
                .pData = pResult->pData,
                .data = Copy(pResult->pData, DataSize(*pResult))};
  if (record.pData != nullptr) {
    if (record.code == QAV_CMD_OBJECT_LIST) record.objects = CopyObjects(record.As<qavObjects>());
    if (record.code == QAV_CMD_MEDIA_REQUEST) record.mediaID = record.As<MediaRequest>().nMediaID;
    if (record.code == QAV_CMD_SEARCH_DAY && record.status == QAV_OK) {
      record.day = CopyDay(record.As<qavResultDay>());
    }
  }
  Add(std::move(record));
}

void CRecordingHost::OnEvent(qavEvent* pEvent) {
  Record record{.kind = Record::kEvent,
                .code = pEvent->nEvent,
                .deviceID = pEvent->nDeviceID,
                .status = pEvent->nValue,
                .raw = BytesOf(*pEvent),
                .pData = pEvent->pData,
                .data = Copy(pEvent->pData, DataSize(*pEvent))};
  if (record.pData != nullptr) {
    if (record.code == QAV_EVT_OBJECT_LIST) record.objects = CopyObjects(record.As<qavObjects>());
    if (record.code == QAV_EVT_MEDIA) record.mediaID = record.As<midEvent>().nMediaID;
  }
  Add(std::move(record));
}

void CRecordingHost::OnVideo(uint32_t nMediaID, VideoFrameRecord* pRecord) {
  Add(CopyFrame(Record::kVideo, nMediaID, pRecord));
}

void CRecordingHost::OnAudio(uint32_t nMediaID, AudioFrameRecord* pRecord) {
  Add(CopyFrame(Record::kAudio, nMediaID, pRecord));
}

void CRecordingHost::Add(Record record) {
  std::unique_lock lock(m_mutex);
  record.position = m_history.size();
  record.thread = std::this_thread::get_id();
  record.time = Clock::now();
  m_history.push_back(record);
  m_changed.notify_all();

  auto hooks = m_hooks;
  std::erase_if(hooks, [&](const auto& entry) { return entry->filter && !entry->filter(record); });
  for (const auto& entry : hooks) ++entry->inside;
  for (const auto& entry : hooks) {
    lock.unlock();
    entry->hook(record);
    lock.lock();
    --entry->inside;
    m_changed.notify_all();
  }
}

CRecordingHost::HookGuard CRecordingHost::Inside(Filter filter, Hook hook) {
  const auto entry = std::make_shared<HookEntry>(HookEntry{std::move(filter), std::move(hook)});
  const auto remove = [this, entry](void*) {
    std::unique_lock lock(m_mutex);
    std::erase(m_hooks, entry);
    m_changed.wait(lock, [&] { return entry->inside == 0; });
  };
  HookGuard guard(nullptr, remove);
  const std::lock_guard lock(m_mutex);
  m_hooks.push_back(entry);
  return guard;
}

CRecordingHost::HookGuard CRecordingHost::InsideFirst(Filter filter, Hook hook) {
  // Filters run under m_mutex, which therefore guards the flag.
  const auto first = [filter = std::move(filter), used = false](const Record& record) mutable {
    return (!filter || filter(record)) && !std::exchange(used, true);
  };
  return Inside(first, std::move(hook));
}

std::vector<Record> CRecordingHost::History(const Filter& filter) const {
  const std::lock_guard lock(m_mutex);
  std::vector<Record> selected;
  for (const Record& record : m_history) {
    if (!filter || filter(record)) selected.push_back(record);
  }
  return selected;
}

std::vector<std::string> CRecordingHost::Describe(const Filter& filter) const {
  std::vector<std::string> lines;
  for (const Record& record : History(filter)) lines.push_back(record.Describe());
  return lines;
}

size_t CRecordingHost::Count(const Filter& filter) const {
  const std::lock_guard lock(m_mutex);
  return filter ? static_cast<size_t>(std::ranges::count_if(m_history, filter)) : m_history.size();
}

Record CRecordingHost::WaitFor(const Filter& filter, size_t index, Duration limit) const {
  std::unique_lock lock(m_mutex);
  size_t next = 0;
  size_t seen = 0;
  const auto search = [&] {
    for (; next < m_history.size(); ++next) {
      if ((!filter || filter(m_history[next])) && seen++ == index) return true;
    }
    return false;
  };
  if (!m_changed.wait_for(lock, limit, search)) {
    throw CTimeout(std::to_string(index + 1) + " sink call(s) of a kind; " + std::to_string(seen) +
                   " came");
  }
  return m_history[next];
}

std::vector<Record> CRecordingHost::WaitForAll(const Filter& filter, size_t count,
                                               Duration limit) const {
  if (count > 0) WaitFor(filter, count - 1, limit);
  return History(filter);
}

void CRecordingHost::Clear() {
  const std::lock_guard lock(m_mutex);
  m_history.clear();
}

ucObjectID ChannelID(int channel) {
  return {
      OBJECT_CHANNEL, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 1, static_cast<uint8_t>(channel), 0};
}

MediaRequest OpenRequest(MediaStreamKind kind, int channel, uint32_t mediaID, uint32_t start,
                         uint32_t end) {
  return {.nOperation = MEDIA_OPEN,
          .nStreamKind = kind,
          .bChannel = static_cast<uint8_t>(channel),
          .nStartTime = start,
          .nEndTime = end,
          .nMediaID = mediaID};
}

MediaRequest CloseRequest(MediaStreamKind kind, int channel, uint32_t mediaID) {
  MediaRequest request = OpenRequest(kind, channel, mediaID);
  request.nOperation = MEDIA_CLOSE;
  return request;
}

CHostDevice::CHostDevice(const CLibrary& library, CRecordingHost& host, uint32_t deviceID)
    : m_host(&host), m_device(library.CreateDevice(0, deviceID, &host, &host)) {
  if (m_device == nullptr) throw std::runtime_error("no device was made");
}

Command CHostDevice::Start(uint32_t cmd, void* block) const {
  uint32_t reqID = m_host->NextRequestID();
  const int32_t status = m_device->Execute(static_cast<int32_t>(cmd), block, &reqID);
  return {static_cast<uint32_t>(status), reqID};
}

Record CHostDevice::Await(const Command& command, Duration limit) const {
  try {
    return m_host->WaitFor(IsAnswerTo(command.reqID), 0, limit);
  } catch (const CTimeout&) {
    throw CTimeout("the answer to request " + std::to_string(command.reqID) +
                   ", for which Execute returned " + std::to_string(command.status));
  }
}

void CHostDevice::Connect(const qavDeviceInfo& info) const {
  RequireSuccess(Run(QAV_CMD_DEVICE_CONNECT, info));
}

void CHostDevice::Disconnect() const { RequireSuccess(Run(QAV_CMD_DEVICE_DISCONNECT)); }

void CHostDevice::OpenLive(int channel, uint32_t mediaID) const {
  RequireSuccess(Run(QAV_CMD_MEDIA_REQUEST, OpenRequest(STREAM_LIVE, channel, mediaID)));
}

void CHostDevice::CloseLive(int channel, uint32_t mediaID) const {
  RequireSuccess(Run(QAV_CMD_MEDIA_REQUEST, CloseRequest(STREAM_LIVE, channel, mediaID)));
}

void CHostDevice::GetAuthority() const {
  RequireSuccess(Run(QAV_CMD_AUTHORITY, AuthorityBlock{1, AUTHORITY_GET}));
}

uint32_t CHostDevice::SendAudio(ByteSpan audio) const {
  Bytes block =
      Join(BytesOf(AudioFrameRecord{.nDataSize = static_cast<uint32_t>(audio.size())}), audio);
  return Start(QAV_CMD_AUDIO_DATA, block.data()).status;
}

}  // namespace karu::test
