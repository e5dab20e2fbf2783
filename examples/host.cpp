// A small host. It needs nothing of the library but karu/karu.h and the exported functions.
#include "host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <span>

namespace {

constexpr std::chrono::seconds kTimeout{20};
constexpr uint32_t kDeviceID = 1;
constexpr uint32_t kMediaID = 100;
constexpr uint8_t kChannel = 1;
constexpr uint32_t kPicturesWanted = 3;
constexpr uint32_t kDay = 1300060800;  // 2011-03-14 00:00 UTC

void Print(const karu::qavObjects& list) {
  std::printf("%u objects:\n", list.nCount);
  for (const karu::qavObject& object : std::span(list.pObjects, list.nCount)) {
    std::printf("  %-26s %s\n", object.szName, object.szTitle);
  }
}

void Print(const karu::qavResultDay& day) {
  for (const karu::DayChannelEntry& channel : std::span(day.entries, day.m_nCount)) {
    std::printf("Timeline of %s:\n", channel.name);
    for (const karu::qav_timeline_tag& segment : std::span(channel.records, channel.recordCount)) {
      const uint32_t from = (static_cast<uint32_t>(segment.start) - kDay) / 60;
      const uint32_t to = (static_cast<uint32_t>(segment.end) - kDay) / 60;
      std::printf("  %02u:%02u to %02u:%02u  %s\n", from / 60, from % 60, to / 60, to % 60,
                  segment.kind == karu::RECORDING_EVENT ? "event" : "normal");
    }
  }
}

// Lets the main thread wait for what the sinks have seen.
class CArrivals {
 public:
  void Add() {
    const std::lock_guard lock(m_mutex);
    ++m_count;
    m_changed.notify_all();
  }

  bool WaitFor(uint32_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kTimeout, [&] { return m_count >= count; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint32_t m_count = 0;
};

// The library calls the sinks on its own threads, and a record is valid only during the call.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): nothing derives from it.
struct Sinks final : karu::DevSink, karu::MediaSink {
  std::atomic<uint32_t> status = karu::QAV_OK;
  CArrivals results;
  CArrivals alarms;
  CArrivals pictures;

  void OnResult(karu::CommandResult* result) override {
    if (result->nStatus == karu::QAV_OK && result->nCmd == karu::QAV_CMD_OBJECT_LIST) {
      Print(*static_cast<karu::qavObjects*>(result->pData));
    }
    if (result->nStatus == karu::QAV_OK && result->nCmd == karu::QAV_CMD_SEARCH_DAY) {
      Print(*static_cast<karu::qavResultDay*>(result->pData));
    }
    status = result->nStatus;
    results.Add();
  }

  void OnEvent(karu::qavEvent* event) override {
    if (event->nEvent != karu::QAV_EVT_DEVICE_EVENT) return;
    const auto& what = *static_cast<karu::qavDeviceEvent*>(event->pData);
    std::printf("Event from %s: %s\n", what.szSource, what.szText);
    if (what.nKind == karu::EVENT_ALARM_IN) alarms.Add();
  }

  void OnVideo(uint32_t mediaID, karu::VideoFrameRecord* frame) override {
    if (frame->nVideoLoss != 0) {
      std::printf("Stream %u: no picture yet\n", mediaID);
      return;
    }
    // The picture's nDataSize bytes follow the record.
    std::printf("Stream %u: video at %3u ms, %u x %u, %u bytes\n", mediaID, frame->nTimeMs,
                frame->nWidth, frame->nHeight, frame->nDataSize);
    pictures.Add();
  }

  void OnAudio(uint32_t mediaID, karu::AudioFrameRecord* frame) override {
    std::printf("Stream %u: audio at %3u ms, %u bytes\n", mediaID, frame->nTimeMs,
                frame->nDataSize);
  }
};

// Gives one command at a time. A busier host would match each result's wReqID to its command.
class CHost {
 public:
  explicit CHost(decltype(&karu::CreateDevice) createDevice)
      : m_device(createDevice(0, kDeviceID, &m_sinks, &m_sinks)) {}
  CHost(const CHost&) = delete;
  CHost& operator=(const CHost&) = delete;

  // No sink is called once Remove has returned.
  ~CHost() {
    if (m_device != nullptr) m_device->Remove();
  }

  bool Connect(const char* address, uint32_t port) {
    karu::qavDeviceInfo info{.nConnectMode = karu::CONNECT_BY_ADDRESS, .nPort = port};
    std::snprintf(info.szAddress, sizeof info.szAddress, "%s", address);
    std::snprintf(info.szUserID, sizeof info.szUserID, "admin");
    std::snprintf(info.szPassword, sizeof info.szPassword, "secret");
    if (m_device == nullptr || !Run(karu::QAV_CMD_DEVICE_CONNECT, &info)) return false;

    m_device->GetDeviceInfo(&info);
    std::printf("Connected to a %s with firmware %s\n", info.szModelName, info.szFWVersion);
    return true;
  }

  bool ListObjects() { return Run(karu::QAV_CMD_OBJECT_LIST, nullptr); }

  bool AwaitAlarm() { return m_sinks.alarms.WaitFor(1); }

  bool WatchLive() {
    karu::MediaRequest request{.nOperation = karu::MEDIA_OPEN,
                               .nStreamKind = karu::STREAM_LIVE,
                               .bChannel = kChannel,
                               .nMediaID = kMediaID};
    if (!Run(karu::QAV_CMD_MEDIA_REQUEST, &request)) return false;
    if (!m_sinks.pictures.WaitFor(kPicturesWanted)) return false;
    request.nOperation = karu::MEDIA_CLOSE;
    return Run(karu::QAV_CMD_MEDIA_REQUEST, &request);
  }

  bool ShowTimeline() {
    karu::AuthorityBlock authority{.bKind = 1, .bOperation = karu::AUTHORITY_GET};
    karu::SearchDateRequest day{.start = kDay, .end = kDay + 86399, .channelCount = 1};
    day.channels[0].bIndex = kChannel;
    return Run(karu::QAV_CMD_AUTHORITY, &authority) && Run(karu::QAV_CMD_SEARCH_DAY, &day);
  }

 private:
  // Execute only accepts a command. How it ended is told to the sink.
  bool Run(karu::qav_cmd_t command, void* block) {
    uint32_t requestID = ++m_lastRequestID;
    return m_device->Execute(static_cast<int32_t>(command), block, &requestID) == karu::QAV_OK &&
           m_sinks.results.WaitFor(requestID) && m_sinks.status == karu::QAV_OK;
  }

  Sinks m_sinks;
  karu::IDevice* m_device;
  uint32_t m_lastRequestID = 0;
};

}  // namespace

bool RunHost(decltype(&karu::CreateDevice) createDevice, const char* address, uint32_t port) {
  CHost host(createDevice);
  return host.Connect(address, port) && host.ListObjects() && host.AwaitAlarm() &&
         host.WatchLive() && host.ShowTimeline();
}
