// The four exported functions, and the library's start and end.
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "discovery/ddnsclient.h"
#include "discovery/devicescanner.h"
#include "karu/karu.h"
#include "platform/activity.h"
#include "platform/log.h"
#include "platform/module.h"
#include "platform/socket.h"
#include "platform/threadlist.h"
#include "plugin/boundary.h"
#include "plugin/command.h"
#include "plugin/devicelist.h"
#include "session/eventtracker.h"

namespace karu {
namespace {

constinit std::atomic<bool> g_initialised = false;
constinit CSocketLibrary* g_socketLibrary = nullptr;  // Owned.
constinit std::atomic<DevSink*> g_devSink = nullptr;
constinit std::atomic<MediaSink*> g_mediaSink = nullptr;

bool StartUp() {
  g_socketLibrary = new CSocketLibrary;
  return g_socketLibrary->IsStarted();
}

enum class Sinks : uint8_t { kStillCalled, kSilenced };

void CleanUp(Sinks sinks) {
  if (const std::shared_ptr<CDeviceList> devices = CDeviceList::ReleaseInstance()) {
    if (sinks == Sinks::kSilenced) devices->SilenceAll();
    devices->RemoveAll();
  }
  // Released only afterwards, or a handler that scans again meanwhile would make a new scanner.
  if (const std::shared_ptr<CDeviceScanner> scanner = CDeviceScanner::FindInstance()) {
    scanner->Shutdown();
  }
  CDeviceScanner::ReleaseInstance();
  CDdnsClient::ReleaseInstance();
}

void EndSockets() { delete std::exchange(g_socketLibrary, nullptr); }

/// The given sink or, for none, the default one. The first sink that is given becomes the default.
template <class Sink>
Sink* OrDefault(Sink* given, std::atomic<Sink*>& fallback) {
  Sink* none = nullptr;
  fallback.compare_exchange_strong(none, given);
  return given != nullptr ? given : fallback.load();
}

void SetEventIntervals(EventIntervalBlock block) {
  const auto ms =
      static_cast<uint32_t>(std::clamp<int64_t>(int64_t{block.nSeconds} * 1000, 1000, UINT32_MAX));
  if (block.nKind == INTERVAL_NEITHER) return;
  if (block.nKind != INTERVAL_ALARM) g_motionInterval = ms;
  if (block.nKind != INTERVAL_MOTION) g_alarmInterval = ms;
}

CommandStatus ExecuteForLibrary(const Command& command) {
  switch (command.code) {
    case QAV_CMD_DEVICE_AUTOSCAN:
      Log("[KARU Cmd] Device Autoscan!\r\n");
      if (command.param == nullptr) return QAV_ERR_INVALID_PARAM;
      return CDeviceScanner::GetInstance()->Autoscan(command.Block<uint32_t>());
    case QAV_CMD_DEVICE_IPINSTALL:
      Log("[KARU Cmd] Device IPInstall!\r\n");
      if (command.param == nullptr) return QAV_ERR_INVALID_PARAM;
      return CDeviceScanner::GetInstance()->IPInstall(command.Block<IpInstallRecord>());
    case QAV_CMD_EVENT_INTERVAL:
      if (command.param == nullptr) return QAV_ERR_INVALID_PARAM;
      SetEventIntervals(command.Block<EventIntervalBlock>());
      return QAV_OK;
    default: return QAV_ERR_NOT_SUPPORTED;
  }
}

}  // namespace

void OnProcessAttach() noexcept {
  WithoutExceptions([] { g_initialised = StartUp(); });
}

void OnProcessDetach(uint32_t timeoutMs) noexcept {
  // Under the loader lock a thread may be unable to go on, and the host's sinks may be gone. So
  // everything is told to stop first, and then waited for once, within a limit.
  CActivity::AbandonWaits();
  g_initialised = false;
  WithoutExceptions([] { CleanUp(Sinks::kSilenced); });
  EndAllThreads(timeoutMs);
  EndSockets();
}

int32_t kr_init(DevSink* pDevSink, MediaSink* pMediaSink, const char* /*szUnused*/) {
  g_devSink = pDevSink;
  g_mediaSink = pMediaSink;
  return StatusWithoutExceptions([&] {
    CDeviceScanner::GetInstance()->SetSink(pDevSink);
    return QAV_OK;
  });
}

IDevice* CreateDevice(uint32_t /*nUnused*/, uint32_t nDeviceID, DevSink* pDevSink,
                      MediaSink* pMediaSink) {
  IDevice* device = nullptr;
  WithoutExceptions([&] {
    device = CDeviceList::GetInstance()->Add(nDeviceID, OrDefault(pDevSink, g_devSink),
                                             OrDefault(pMediaSink, g_mediaSink));
  });
  return device;
}

int32_t kr_execute(uint32_t /*nUnused*/, int32_t nCmd, void* pParam) {
  return StatusWithoutExceptions([&] {
    return ExecuteForLibrary({static_cast<qav_cmd_t>(nCmd), pParam});
  });
}

void Release() {
  if (!g_initialised.exchange(false)) return;
  Log("DRAV.. Release..\n");
  WithoutExceptions([] { CleanUp(Sinks::kStillCalled); });
  EndSockets();
}

}  // namespace karu
