// What live streams cost the host's process, against a simulated recorder in another process.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/simulateddevice.h"

namespace karu::test {
namespace {

constexpr const char* kAddress = "127.0.0.1";
constexpr uint16_t kFloodPort = 5000;   // One gigabyte, as fast as it is taken.
constexpr uint16_t kSlowPort = 5002;    // One small frame a second on every channel.
constexpr uint16_t kSteadyPort = 5004;  // 25 frames a second on every channel.

constexpr size_t kFrameSize = 50'000;
constexpr size_t kFloodFrames = 20'000;
constexpr int kRuns = 5;

Frame NvrFrame(int channel, size_t size) {
  return {.channel = static_cast<uint8_t>(channel), .codec = 12, .byte16 = 19, .data = Bytes(size)};
}

/// Sends a frame on each stream once in a period, spread over it as independent cameras would.
void Feed(const CSimulatedDevice& device, Duration period, size_t frameSize) {
  for (Clock::time_point next = Clock::now();;) {
    std::vector<CConnection*> streams = device.Connections(Port::kMedia, Role::kLive);
    std::erase_if(streams, [](const CConnection* stream) { return !stream->IsOpen(); });
    if (streams.empty()) std::this_thread::sleep_until(next += period);
    for (CConnection* stream : streams) {
      std::this_thread::sleep_until(next += Clock::duration(period) / streams.size());
      stream->SendFrame(NvrFrame(stream->Channel(), frameSize));
    }
  }
}

/// Runs until it is killed.
[[noreturn]] void Simulate() {
  alarm(600);
  const ObjectList recorder{.model = kNvr, .channels = 64};
  CSimulatedDevice flood({.objects = recorder, .port = kFloodPort});
  const CSimulatedDevice slow({.objects = recorder, .port = kSlowPort});
  const CSimulatedDevice steady({.objects = recorder, .port = kSteadyPort});

  constexpr uint8_t kLiveReady = 0x11;
  const Bytes frame = MediaPackets(kLiveFrameCode, FrameBytes(NvrFrame(0, kFrameSize)));
  flood.On(kLiveReady, [&](const Packet& ready) {
    for (size_t i = 0; i < kFloodFrames; ++i) ready.from->Send(frame);
  });
  const std::jthread slowFeeder([&] { Feed(slow, 1s, 1000); });
  Feed(steady, 40ms, 5000);
  _exit(1);
}

template <class Condition>
void Await(Condition condition, const char* what) {
  const Clock::time_point deadline = Clock::now() + 60s;
  for (; !condition(); std::this_thread::sleep_for(50ms)) {
    if (Clock::now() > deadline) throw CTimeout(what);
  }
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double ResidentMegabytes() {
  double size = 0;
  double resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

/// A host that watches a recorder's first channels and only counts.
class CViewer final : DevSink, MediaSink {  // NOLINT(*-virtual-class-destructor): it is final.
 public:
  CViewer(const CLibrary& library, uint16_t port)
      : m_device(library.CreateDevice(0, port, this, this)) {
    Execute(QAV_CMD_DEVICE_CONNECT, DeviceInfoFor(kAddress, port));
    AwaitResults();
  }
  ~CViewer() { m_device->Remove(); }

  void Open(uint8_t channels) {
    for (uint8_t channel = 1; channel <= channels; ++channel) {
      Execute(QAV_CMD_MEDIA_REQUEST,
              MediaRequest{.nStreamKind = STREAM_LIVE, .bChannel = channel, .nMediaID = channel});
    }
    AwaitResults();
  }

  size_t Frames() const { return m_frames; }

 private:
  template <class Block>
  void Execute(qav_cmd_t cmd, Block block) {
    uint32_t reqID = ++m_commands;
    m_device->Execute(static_cast<int32_t>(cmd), &block, &reqID);
  }
  void AwaitResults() const {
    Await([this] { return m_successes == m_commands; }, "the results");
  }

  void OnResult(CommandResult* result) override { m_successes += result->nStatus == QAV_OK; }
  void OnEvent(qavEvent* /*event*/) override {}
  void OnVideo(uint32_t /*id*/, VideoFrameRecord* frame) override {
    m_frames += frame->nDataSize > 0;
  }
  void OnAudio(uint32_t /*id*/, AudioFrameRecord* /*frame*/) override {}

  uint32_t m_commands = 0;
  std::atomic<uint32_t> m_successes = 0;
  std::atomic<size_t> m_frames = 0;
  IDevice* const m_device;
};

double FloodThroughLibrary(const CLibrary& library) {
  CViewer viewer(library, kFloodPort);
  const double start = CpuSeconds();
  viewer.Open(1);
  Await([&] { return viewer.Frames() == kFloodFrames; }, "every frame");
  return CpuSeconds() - start;
}

double FloodThroughBareLoop() {
  size_t left = kFloodFrames * MediaPackets(kLiveFrameCode, Bytes(40 + kFrameSize)).size();
  CTestSocket socket = CTestSocket::Connect(kAddress, kFloodPort + 1);
  const double start = CpuSeconds();
  socket.Send(HeaderOnlyPacket(0x11));
  for (std::array<uint8_t, 4096> buffer; left > 0;) {
    const size_t count = socket.ReceiveBlocking(buffer);
    if (count == 0) throw std::runtime_error("the stream ended early");
    left -= count;
  }
  return CpuSeconds() - start;
}

double CpuPerFrame(const CLibrary& library, uint8_t channels) {
  CViewer viewer(library, kSteadyPort);
  viewer.Open(channels);
  std::this_thread::sleep_for(500ms);
  const size_t frames = viewer.Frames();
  const double start = CpuSeconds();
  std::this_thread::sleep_for(3s);
  return (CpuSeconds() - start) / static_cast<double>(viewer.Frames() - frames);
}

/// Taken in turns, so that a change in the machine's load touches both alike.
template <class Numerator, class Denominator>
double MedianRatio(Numerator numerator, Denominator denominator) {
  std::vector<double> ratios(kRuns);
  for (double& ratio : ratios) ratio = numerator() / denominator();
  std::ranges::sort(ratios);
  return ratios[kRuns / 2];
}

void Report(const char* figure, double value, double limit) {
  std::printf("%-66s %6.2f  (at most %.1f)%s\n", figure, value, limit,
              value > limit ? " MISSED" : "");
}

void Measure() {
  const CLogCapture log;
  const CLibrary library;
  Await([] { return CTestSocket::Connect(kAddress, kSteadyPort + 1).IsOpen(); }, "the device");

  // First, while the process has no freed memory to reuse.
  {
    constexpr uint8_t kChannels = 64;
    constexpr int kSeconds = 10;
    CViewer viewer(library, kSlowPort);
    const double resident = ResidentMegabytes();
    viewer.Open(kChannels);
    Await([&] { return viewer.Frames() >= kChannels; }, "the first frames");
    const double start = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    Report("CPU of 64 channels at one frame a second, in % of a core",
           (CpuSeconds() - start) / kSeconds * 100, 1);
    Report("Resident memory for each of them, in MB", (ResidentMegabytes() - resident) / kChannels,
           1);
  }
  Report("CPU for a gigabyte of one stream, over a bare receive loop's",
         MedianRatio([&] { return FloodThroughLibrary(library); }, FloodThroughBareLoop), 1.3);
  Report("CPU for a frame with 64 channels at 25 a second, over that with 8",
         MedianRatio([&] { return CpuPerFrame(library, 64); },
                     [&] { return CpuPerFrame(library, 8); }),
         1.2);
}

}  // namespace
}  // namespace karu::test

int main() {
  const pid_t device = fork();
  if (device < 0) return 1;
  int status = 0;
  try {
    if (device == 0) karu::test::Simulate();
    karu::test::Measure();
  } catch (const std::exception& error) {
    std::printf("Failed: %s\n", error.what());
    status = 1;
  }
  if (device > 0) {
    kill(device, SIGKILL);
    waitpid(device, nullptr, 0);
  }
  return status;
}
