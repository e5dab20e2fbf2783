// The host's side of a test: sinks that keep all they are given, and a device to command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "karu/karu.h"
#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace karu::test {

struct DayChannel {
  DayChannelEntry entry;  ///< Its pointer is dead.
  std::vector<qav_timeline_tag> records;
};

/// One sink call, with a copy of everything that was valid during it.
struct Record {
  enum Kind { kResult, kEvent, kVideo, kAudio };

  Kind kind = kResult;
  uint32_t code = 0;  ///< nCmd or nEvent.
  uint32_t deviceID = 0;
  uint32_t reqID = 0;
  uint32_t status = 0;   ///< nStatus of a result, nValue of an event.
  uint32_t mediaID = 0;  ///< Of a frame, a media event or the result of a media request.

  Bytes raw;                       ///< The CommandResult or qavEvent itself.
  const void* pData = nullptr;     ///< Only to compare.
  Bytes data;                      ///< What pData pointed to, or the header of a frame.
  Bytes payload;                   ///< The data of a frame.
  std::vector<qavObject> objects;  ///< Of an object list.
  std::vector<DayChannel> day;     ///< Of a day search.

  size_t position = 0;  ///< In the history.
  std::thread::id thread;
  Clock::time_point time;

  /// `data` as the record that it is. Throws std::logic_error when it has another size.
  template <typename T>
  T As() const {
    if (data.size() != sizeof(T)) throw std::logic_error("other data in " + Describe());
    T record;
    std::memcpy(&record, data.data(), sizeof record);
    return record;
  }

  /// For messages, and to compare a whole history at a glance: "result 1: 0", "event 102",
  /// "video 7: 1000 bytes".
  std::string Describe() const;
};

std::ostream& operator<<(std::ostream& out, const Record& record);

using Filter = std::function<bool(const Record&)>;

Filter IsResult();
Filter IsResult(uint32_t cmd);
Filter IsAnswerTo(uint32_t reqID);
Filter IsEvent();
Filter IsEvent(uint32_t event);
Filter IsMediaEvent(uint32_t kind, uint32_t mediaID);
Filter IsVideo(uint32_t mediaID);    ///< The loss and end records too.
Filter IsPicture(uint32_t mediaID);  ///< Only video records with data.
Filter IsAudio(uint32_t mediaID);

/// Both sinks, with one history. Any thread may call anything here, a hook included.
class CRecordingHost final : public DevSink, public MediaSink {
 public:
  using Hook = std::function<void(const Record&)>;

  /// Removes its hook, and waits for the calls that are inside it. Declare it after all that the
  /// hook captures.
  using HookGuard = std::shared_ptr<void>;

  void OnResult(CommandResult* pResult) override;
  void OnEvent(qavEvent* pEvent) override;
  void OnVideo(uint32_t nMediaID, VideoFrameRecord* pRecord) override;
  void OnAudio(uint32_t nMediaID, AudioFrameRecord* pRecord) override;

  /// Runs `hook` inside every sink call that passes the filter, on the calling thread, once the
  /// record is in the history. It must not throw, so it must not wait for what may not come.
  [[nodiscard]] HookGuard Inside(Filter filter, Hook hook);

  /// The same for the first such call only.
  [[nodiscard]] HookGuard InsideFirst(Filter filter, Hook hook);

  /// A null filter passes everything.
  std::vector<Record> History(const Filter& filter = {}) const;
  std::vector<std::string> Describe(const Filter& filter = {}) const;
  size_t Count(const Filter& filter = {}) const;

  /// The record number `index`, counted from 0, of those that pass the filter.
  Record WaitFor(const Filter& filter, size_t index = 0, Duration limit = kPatience) const;

  /// All that pass the filter, once there are at least `count`.
  std::vector<Record> WaitForAll(const Filter& filter, size_t count,
                                 Duration limit = kPatience) const;

  /// Forgets the history. Not while another thread waits for a record.
  void Clear();

  /// 1 to 65535, in turn.
  uint32_t NextRequestID() { return m_requests++ % UINT16_MAX + 1; }

 private:
  struct HookEntry {
    Filter filter;
    Hook hook;
    int inside = 0;  // m_mutex
  };

  void Add(Record record);

  std::atomic<uint32_t> m_requests = 0;
  mutable std::mutex m_mutex;  // Guards what follows; never held while a hook runs.
  mutable std::condition_variable m_changed;
  std::vector<Record> m_history;
  std::vector<std::shared_ptr<HookEntry>> m_hooks;
};

/// What Execute returned, and the id under which the answer will come.
struct Command {
  uint32_t status = 0;
  uint32_t reqID = 0;
};

/// Channels are counted from 1, as a host counts them.
ucObjectID ChannelID(int channel);
MediaRequest OpenRequest(MediaStreamKind kind, int channel, uint32_t mediaID, uint32_t start = 0,
                         uint32_t end = 0);
MediaRequest CloseRequest(MediaStreamKind kind, int channel, uint32_t mediaID);

/// An IDevice whose sinks are a recording host. Only a handle: copies name the same device, and the
/// device stays until Remove or Release.
class CHostDevice {
 public:
  CHostDevice(const CLibrary& library, CRecordingHost& host, uint32_t deviceID);

  IDevice* operator->() const { return m_device; }

  /// Executes under a fresh request id.
  Command Start(uint32_t cmd, void* block = nullptr) const;

  /// The same with a copy of the block that is freed at once, so that a late use of it shows.
  template <typename Block>
  requires std::is_class_v<Block> Command Start(uint32_t cmd, const Block& block)
  const { return Start(cmd, std::make_unique<Block>(block).get()); }

  /// The result that ends the command.
  Record Await(const Command& command, Duration limit = kPatience) const;

  /// Executes and waits for the result.
  template <typename... Block>
  Record Run(uint32_t cmd, const Block&... block) const {
    return Await(Start(cmd, block...));
  }

  /// Steps on the way to what a test is about. Each waits for its result and throws
  /// std::runtime_error unless that is a success.
  void Connect(const qavDeviceInfo& info) const;
  void Disconnect() const;
  void OpenLive(int channel, uint32_t mediaID) const;
  void CloseLive(int channel, uint32_t mediaID) const;
  void GetAuthority() const;

  /// Command 23 with these bytes; what Execute returned.
  uint32_t SendAudio(ByteSpan audio) const;

 private:
  CRecordingHost* m_host;
  IDevice* m_device;
};

}  // namespace karu::test
