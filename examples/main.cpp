// Loads the library and runs the example host against a simulated recorder on the loopback address.
#include <cstdio>
#include <exception>

#include "host.h"
#include "tests/support/process.h"
#include "tests/support/simulateddevice.h"

namespace karu::test {
namespace {

constexpr uint8_t kObjectListRequest = 0x73;
constexpr uint8_t kLiveFramesRequest = 0x11;
constexpr uint32_t kHour = 3600;

// The recorder raises an alarm when the host has asked for its objects.
void ScriptAlarm(CSimulatedDevice& recorder) {
  recorder.On(kObjectListRequest, [&recorder](const Packet& request) {
    recorder.Answer(request);
    // The first request is the library's own, a part of connecting.
    if (recorder.Packets(kObjectListRequest).size() < 2) return;
    request.from->SendEvent({.type = DeviceEvent::kAlarm, .state = 1});
    request.from->SendEvent({.type = DeviceEvent::kAlarm, .state = 0});
  });
}

void ScriptLiveStream(CSimulatedDevice& recorder) {
  recorder.On(kLiveFramesRequest, [](const Packet& request) {
    request.from->SendFrame({.tick = 1, .data = Pattern(24000)});
    request.from->SendFrame({.kind = Frame::kAudio, .tick = 1, .data = Pattern(342)});
    request.from->SendFrame({.frameType = 1, .tick = 2, .data = Pattern(3100)});
    request.from->SendFrame({.frameType = 1, .tick = 3, .data = Pattern(2800)});
  });
}

bool RunDemo() {
  const DeviceSettings settings{
      .objects = {.model = kDvr},
      .recordings = {{.start = 8 * kHour, .end = 12 * kHour},
                     {.start = 9 * kHour, .end = 9 * kHour + 600, .event = true},
                     {.start = 14 * kHour, .end = 17 * kHour + 1800}}};
  CSimulatedDevice recorder(settings);
  ScriptAlarm(recorder);
  ScriptLiveStream(recorder);

  const CLogCapture log;
  const CLibrary library;
  const bool complete = RunHost(library.CreateDevice, settings.address.c_str(), settings.port);
  library.Release();
  if (!complete)
    std::printf("Something did not arrive. The library's log:\n%s", log.Text().c_str());
  return complete;
}

}  // namespace
}  // namespace karu::test

int main() {
  try {
    return karu::test::RunDemo() ? 0 : 1;
  } catch (const std::exception& error) {
    std::printf("%s\n", error.what());
    return 1;
  }
}
