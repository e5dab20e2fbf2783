// A host built for the Microsoft C++ ABI, as real hosts are, while the DLL is built by MinGW. It
// plays the scenario named by KARU_SCENARIO against the device at KARU_PORT and prints what it
// gets.

#include "karu/karu.h"
#include "tests/abi/system.h"

namespace karu {
namespace {

constexpr char kLibrary[] = "karu.dll";
constexpr uint32_t kPatienceMs = 120'000;
constexpr uint32_t kChannels = 64;
constexpr uint32_t kMostDevices = 4;

void Require(bool bHolds, const char* szWhat) {
  if (bHolds) return;
  printf("FAILED: %s\n", szWhat);
  fflush(nullptr);
  ExitProcess(1);
}

/// Counted up by the library's threads, and waited for by the main thread.
class CCounter {
 public:
  void Add() { __atomic_add_fetch(&m_nCount, 1, __ATOMIC_SEQ_CST); }
  void Reset() { __atomic_store_n(&m_nCount, 0, __ATOMIC_SEQ_CST); }
  uint32_t Get() const { return __atomic_load_n(&m_nCount, __ATOMIC_SEQ_CST); }

  void Await(uint32_t nCount, const char* szWhat) const {
    for (const uint32_t nStart = GetTickCount(); Get() < nCount; Sleep(10)) {
      Require(GetTickCount() - nStart < kPatienceMs, szWhat);
    }
  }

 private:
  uint32_t m_nCount = 0;
};

enum class Report { kNothing, kRecords };

/// One load of the library. The two bases make sure that each sink is called with its own `this`.
class CHost final : public DevSink, public MediaSink {
 public:
  explicit CHost(Report report) : m_bReport(report == Report::kRecords) {
    m_hModule = LoadLibraryA(kLibrary);
    Require(m_hModule != nullptr, "load");
    Require(Export<decltype(kr_init)>("kr_init")(this, this, "") == 0, "kr_init");
  }

  template <typename Function>
  Function* Export(const char* szName) const {
    void* pFunction = GetProcAddress(m_hModule, szName);
    Require(pFunction != nullptr, szName);
    return reinterpret_cast<Function*>(pFunction);
  }

  IDevice* Connect(uint32_t nDeviceID) {
    IDevice* pDevice = Export<decltype(CreateDevice)>("CreateDevice")(0, nDeviceID, this, this);
    Require(pDevice != nullptr, "CreateDevice");
    qavDeviceInfo info = {.nConnectMode = CONNECT_BY_ADDRESS,
                          .szAddress = "127.0.0.1",
                          .nPort = static_cast<uint32_t>(atoi(getenv("KARU_PORT"))),
                          .szUserID = "admin",
                          .szPassword = "secret"};
    Execute(pDevice, QAV_CMD_DEVICE_CONNECT, &info);
    m_successes.Await(m_nRequests, "connect");
    return pDevice;
  }

  /// Opens channels 1 to nChannels, and waits for a new picture from every stream there is.
  void Watch(IDevice* pDevice, uint32_t nChannels) {
    for (uint32_t nChannel = 1; nChannel <= nChannels; ++nChannel) {
      MediaRequest request = {.nOperation = MEDIA_OPEN,
                              .nStreamKind = STREAM_LIVE,
                              .bChannel = static_cast<uint8_t>(nChannel),
                              .nMediaID = ++m_nStreams};
      Execute(pDevice, QAV_CMD_MEDIA_REQUEST, &request);
    }
    m_successes.Await(m_nRequests, "open");
    for (CCounter& pictures : m_pictures) pictures.Reset();
    for (uint32_t nMediaID = 1; nMediaID <= m_nStreams; ++nMediaID) {
      m_pictures[nMediaID].Await(1, "picture");
    }
  }

  void AwaitSound() const { m_sounds.Await(1, "sound"); }
  void AwaitEvent() const { m_events.Await(1, "event"); }
  void Release() const { Export<decltype(karu::Release)>("Release")(); }

  void Unload() const {
    Require(FreeLibrary(m_hModule) != 0, "unload");
    Require(GetModuleHandleA(kLibrary) == nullptr, "the library is gone");
    // A thread that was left behind wakes in this time, and crashes on the missing code.
    Sleep(300);
  }

 private:
  void Execute(IDevice* pDevice, qav_cmd_t nCmd, void* pBlock) {
    uint32_t nReqID = ++m_nRequests;
    Require(pDevice->Execute(static_cast<int32_t>(nCmd), pBlock, &nReqID) == QAV_OK, "Execute");
  }

  template <typename... Values>
  void Print(const char* szFormat, Values... values) const {
    if (!m_bReport) return;
    printf(szFormat, values...);
    fflush(nullptr);
  }

  void OnResult(CommandResult* pResult) override {
    Print("result %u request %u device %u status %u\n", pResult->nCmd, pResult->wReqID,
          pResult->nDeviceID, pResult->nStatus);
    Require(pResult->nStatus == QAV_OK, "status of a result");
    m_successes.Add();
  }

  void OnEvent(qavEvent* pEvent) override {
    if (pEvent->nEvent != QAV_EVT_DEVICE_EVENT) return;
    const auto* pData = static_cast<const qavDeviceEvent*>(pEvent->pData);
    Print("event device %u kind %u\n", pEvent->nDeviceID, pData->nKind);
    m_events.Add();
  }

  void OnVideo(uint32_t nMediaID, VideoFrameRecord* pRecord) override {
    if (pRecord->nVideoLoss) return;
    Print("video %u %s %.*s\n", nMediaID, pRecord->szMagic, pRecord->nDataSize, pRecord + 1);
    m_pictures[nMediaID].Add();
  }

  void OnAudio(uint32_t nMediaID, AudioFrameRecord* pRecord) override {
    Print("audio %u %s %.*s\n", nMediaID, pRecord->szMagic, pRecord->nDataSize, pRecord + 1);
    m_sounds.Add();
  }

  const bool m_bReport;
  void* m_hModule;
  uint32_t m_nRequests = 0;
  uint32_t m_nStreams = 0;
  CCounter m_successes;
  CCounter m_events;
  CCounter m_sounds;
  CCounter m_pictures[1 + kMostDevices * kChannels];  ///< By media id.
};

void CallEverySlot() {
  CHost host(Report::kRecords);
  printf("kr_execute %d\n", host.Export<decltype(kr_execute)>("kr_execute")(0, 37, nullptr));
  IDevice* pDevice = host.Connect(7);
  host.Watch(pDevice, 1);
  host.AwaitSound();
  host.AwaitEvent();

  qavDeviceInfo info = {};
  qavDeviceInfo2 info2 = {};
  Require(pDevice->GetDeviceInfo(&info) == QAV_OK, "GetDeviceInfo");
  Require(pDevice->GetDeviceInfo2(&info2) == QAV_OK, "GetDeviceInfo2");
  printf("id %u firmware %s and %s\n", pDevice->GetID(), info.szFWVersion, info2.szFWVersion);
  Require(pDevice->Remove() == QAV_OK, "Remove");
  host.Release();
  host.Unload();
}

void UnloadWhileStreaming() {
  for (int nRound = 0; nRound < 10; ++nRound) {
    CHost host(Report::kNothing);
    host.Watch(host.Connect(7), 4);
    if (nRound % 2 == 0) host.Release();
    host.Unload();
  }
}

[[noreturn]] void Finish() {
  printf("finished\n");
  fflush(nullptr);
  ExitProcess(0);
}

[[noreturn]] void ExitWhileStreaming() {
  CHost host(Report::kNothing);
  host.Watch(host.Connect(7), 4);
  Finish();
}

size_t AddressSpaceInUse() {
  size_t nBytes = 0;
  MemoryRegion region = {};
  for (const char* p = nullptr; VirtualQuery(p, &region, sizeof region); p += region.nSize) {
    // Wine reports all that it does not manage itself as reserved without access.
    const bool bForeign = region.nAllocationProtection == kPageNoAccess;
    if (region.nState != kMemoryFree && !bForeign) nBytes += region.nSize;
  }
  return nBytes;
}

void HoldEveryChannel() {
  CHost host(Report::kNothing);
  const size_t nBefore = AddressSpaceInUse();
  for (uint32_t nDeviceID = 1; nDeviceID <= kMostDevices; ++nDeviceID) {
    host.Watch(host.Connect(nDeviceID), kChannels);
  }
  printf("address space %u MB, of which %u MB before the first device\n", AddressSpaceInUse() >> 20,
         nBefore >> 20);
  host.Release();
  host.Unload();
}

struct Scenario {
  const char* szName;
  void (*pfnPlay)();
};
constexpr Scenario kScenarios[] = {{"slots", CallEverySlot},
                                   {"unload", UnloadWhileStreaming},
                                   {"exit", ExitWhileStreaming},
                                   {"crowd", HoldEveryChannel}};

}  // namespace

extern "C" void Start() {
  for (const Scenario& scenario : kScenarios) {
    if (strcmp(scenario.szName, getenv("KARU_SCENARIO")) != 0) continue;
    scenario.pfnPlay();
    Finish();
  }
  Require(false, "known scenario");
}

}  // namespace karu
