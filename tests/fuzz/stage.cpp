/*
 * Sets up a real CDevice for one scene, plays a script to it and sums up in a digest what its host
 * was handed. The constructor connects and, for all but the event session, marks the device as
 * logged in and opens the session. Play then queues a range of commands, runs the started tasks,
 * shuts the device down and runs what is left. Commands take their IDs from one counter, by which
 * the host notices a second answer to the same command.
 */
#include "tests/fuzz/stage.h"

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

#include "plugin/device.h"
#include "tests/fuzz/fuzzer.h"
#include "wire/modeltable.h"

namespace karu::test {
namespace {

constexpr uint32_t kDeviceID = 1;
constexpr uint32_t kMediaID = 100;
constexpr uint32_t kDay = 1301180400;  // On which central Europe's clocks go forward.

/// Reads all that it is handed, so that the sanitizers see a record that lies about its size.
class CReadingHost : public DevSink, public MediaSink {
 public:
  virtual ~CReadingHost() = default;

  uint64_t Digest() const { return m_digest; }

  void OnResult(CommandResult* result) override {
    Require(m_answered.insert(result->wReqID).second, "no command is answered twice");
    // Only the status goes into the digest from the result itself. A pointer such as pData may
    // differ between two runs of the same script, which would make equal runs look different.
    Read(&result->nStatus);
    if (result->pData == nullptr) return;
    if (result->nCmd == QAV_CMD_OBJECT_LIST) ReadObjects(result->pData);
    if (result->nCmd == QAV_CMD_HPTZ_ADD) Read(static_cast<hptzList*>(result->pData));
    if (result->nCmd == QAV_CMD_SEARCH_DAY) {
      const auto& day = *static_cast<qavResultDay*>(result->pData);
      for (const DayChannelEntry& entry : std::span(day.entries, day.m_nCount)) {
        Read(entry.records, entry.recordCount);
      }
    }
  }

  void OnEvent(qavEvent* event) override {
    Read(&event->nEvent);
    if (event->nEvent == QAV_EVT_OBJECT_LIST) ReadObjects(event->pData);
    if (event->nEvent == QAV_EVT_DEVICE_EVENT) Read(static_cast<qavDeviceEvent*>(event->pData));
  }

  void OnVideo(uint32_t /*mediaID*/, VideoFrameRecord* record) override { ReadFrame(record); }
  void OnAudio(uint32_t /*mediaID*/, AudioFrameRecord* record) override { ReadFrame(record); }

 private:
  template <class T>
  void Read(const T* items, size_t count = 1) {
    // Each record passes through here, so this one check covers the sink calls that hand over
    // data.
    Require(!IsAnyLockHeld(), "no lock is held during a sink call");
    const std::string_view bytes(reinterpret_cast<const char*>(items), count * sizeof(T));
    // Multiplying by 31 before adding makes the order count: the same records in another order
    // give another digest.
    m_digest = m_digest * 31 + std::hash<std::string>()(std::string(bytes));
  }

  template <class Record>
  void ReadFrame(const Record* record) {
    // The frame's data lies directly behind its record, so both are read as one block. The size is
    // widened first, so that a huge nDataSize is not cut down to 32 bits by the sum.
    Read(reinterpret_cast<const uint8_t*>(record), sizeof(Record) + size_t{record->nDataSize});
  }

  void ReadObjects(const void* data) {
    const auto& list = *static_cast<const qavObjects*>(data);
    Read(list.pObjects, list.nCount);
  }

  uint64_t m_digest = 0;
  std::set<uint16_t> m_answered;
};

class CStage {
 public:
  // The remainder makes every byte a valid session; 6, for instance, selects kSearchSession.
  explicit CStage(Scene scene) : m_session(static_cast<SessionKind>(scene.session % 4)) {
    qavDeviceInfo info{.nConnectMode = CONNECT_BY_ADDRESS, .nPort = kScriptedPort};
    Execute(QAV_CMD_DEVICE_CONNECT, info);
    // The tasks that the connect started stay queued here, so that Play runs them with the script.
    if (m_session == kEventSession) return;

    // As after a connect whose device session is still up.
    RunTasks({.cut = 1});
    constexpr std::array kZones = {DeviceZone{}, kCentralEurope, kEasternAmerica,
                                   kEasternAustralia};
    // The type and the clock come from an object list read by the library's own ReadObjectList, so
    // the device gets them in the form that a real reply yields. The remainders keep any model and
    // zone byte within its table.
    const Bytes reply =
        ObjectListData({.model = ModelTable[scene.model % std::size(ModelTable)].type.code,
                        .zone = kZones[scene.zone % kZones.size()]});
    if (const std::optional<karu::ObjectList> list = ReadObjectList(reply, {})) {
      Owner().SetDeviceType(list->type, list->clock);
    }
    Owner().SetLoggedIn(true);
    OpenSession();
  }

  uint64_t Play(const Script& script) {
    // The commands are queued before the script runs, so that its replies find requests to answer.
    AddPendingCommands();
    RunTasks(script);
    m_device->Shutdown();
    // Empties the global job queue, so that no task of this device is left for the next stage. The
    // digest is read afterwards and thus includes what the shutdown brought.
    RunTasks({.cut = 1});
    return m_host.Digest();
  }

 private:
  ISessionOwner& Owner() { return *m_device; }

  template <class Block>
  void Execute(qav_cmd_t cmd, Block block) {
    uint32_t reqID = ++m_lastReqID;
    m_device->Execute(static_cast<int32_t>(cmd), &block, &reqID);
  }

  void OpenSession() {
    MediaRequest open{
        .bChannel = 1, .nStartTime = kDay, .nEndTime = kDay + 60, .nMediaID = kMediaID};
    constexpr std::array kStreams = {STREAM_LIVE, STREAM_SEARCH, STREAM_BACKUP};
    // The live, search and backup sessions are 1 to 3 and become 0 to 2 here. The event session
    // would fall below the table, but the constructor returns before it gets this far.
    open.nStreamKind = kStreams[m_session - kLiveSession];
    if (m_session == kSearchSession) Execute(QAV_CMD_AUTHORITY, AuthorityBlock{1, AUTHORITY_GET});
    Execute(QAV_CMD_MEDIA_REQUEST, open);
  }

  // Puts the requests straight into the queue that the device shares, past Execute, so that they
  // are pending whatever the session is.
  void AddPendingCommands() {
    const auto add = [this](qav_cmd_t cmd, const RequestData& block) {
      return m_queue->AddRequest({++m_lastReqID, kDeviceID, {cmd}, block});
    };
    add(QAV_CMD_OBJECT_LIST, {});
    add(QAV_CMD_ALARM_OUT_CONTROL, AlarmOutBlock{});
    add(QAV_CMD_SEARCH_CONTROL, SearchControlBlock{});
    add(QAV_CMD_CAMERA_MENU, CameraMenuBlock{{.bIndex = 1}});
    add(QAV_CMD_PTZ_CAMERA_CONTROL, PtzControlBlock{});
    add(QAV_CMD_PTZ_GET_POS, PositionBlock{});
    add(QAV_CMD_AREA_ZOOM_CONTROL, AreaZoomBlock{});
    for (const qav_cmd_t cmd :
         {QAV_CMD_HPTZ_MOVE, QAV_CMD_HPTZ_ADD, QAV_CMD_HPTZ_DELETE, QAV_CMD_HPTZ_DELETE_ALL}) {
      add(cmd, HptzBlock{});
    }
    // The range is one second short of 24 hours. As the clocks go forward on this day, it ends at
    // 00:59:59 of the next one in central Europe. Of the channels, 64 is the last valid one and 65
    // lies beyond it.
    const SearchDateRequest search{0, kDay, kDay + 86399,
                                   7, 3,    {{.bIndex = 1}, {.bIndex = 64}, {.bIndex = 65}}};
    for (const qav_cmd_t cmd : {QAV_CMD_SEARCH_CALENDAR, QAV_CMD_SEARCH_DAY}) {
      m_queue->MarkOut(add(cmd, search));
    }
  }

  const SessionKind m_session;
  uint32_t m_lastReqID = 0;
  // The host and the queue are declared before the device, whose initializer uses both, and are
  // destroyed after the stage has let go of it.
  CReadingHost m_host;
  const std::shared_ptr<CRequestQueue> m_queue = std::make_shared<CRequestQueue>();
  const std::shared_ptr<CDevice> m_device =
      std::make_shared<CDevice>(kDeviceID, &m_host, &m_host, m_queue);
};

}  // namespace

Scene Scene::For(SessionKind session, uint16_t modelCode) {
  // FindModel gives a pointer into ModelTable, so the difference is the row number that the
  // constructor later uses as an index.
  const auto row = static_cast<uint8_t>(FindModel(DeviceType{modelCode}) - ModelTable);
  return {.session = session, .model = row, .zone = 1, .cut = 40};
}

Scene Scene::Take(ByteSpan& input) {
  Scene scene{};
  // An input of fewer than four bytes is left as it is and gives the scene of all zeros: an event
  // session with the table's first model, receiving byte by byte.
  if (input.size() < sizeof(scene)) return scene;
  std::memcpy(&scene, input.data(), sizeof(scene));
  input = input.subspan(sizeof(scene));
  return scene;
}

uint64_t Play(Scene scene, const Script& script) { return CStage(scene).Play(script); }

Bytes AcceptedLogin() { return ControlPacket(0x72, Hex("00 70 5A"), 0x30); }

}  // namespace karu::test
