// The real DLL inside the host of host.cpp, which runs as a child process.

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/simulateddevice.h"

namespace karu::test {
namespace {

using testing::Contains;
using testing::IsSupersetOf;

class MicrosoftAbiHost : public testing::Test {
 protected:
  /// The lines that the host printed. It must end in good order.
  std::vector<std::string> Play(const std::string& scenario) {
    _putenv_s("KARU_SCENARIO", scenario.c_str());
    _putenv_s("KARU_PORT", std::to_string(m_device.Settings().port).c_str());
    std::vector<std::string> lines;
    FILE* host = _popen("karu_msvc_host.exe", "r");
    for (char line[256]; host && std::fscanf(host, " %255[^\n]", line) == 1;) {
      lines.emplace_back(line);
    }
    EXPECT_EQ(host ? _pclose(host) : -1, 0);
    EXPECT_THAT(lines, Contains("finished"));
    return lines;
  }

 private:
  /// The host does not say when it is ready, so the device sends for as long as a stream is open.
  void Feed() {
    const Bytes audioHeader(22);
    const std::vector<CConnection*> streams = m_device.Connections(Port::kMedia, Role::kLive);
    for (CConnection* stream : streams) {
      if (!stream->IsOpen()) continue;
      const auto channel = static_cast<uint8_t>(stream->Channel());
      stream->SendFrame({.channel = channel, .data = TextBytes("picture")});
      stream->SendFrame({.channel = channel,
                         .kind = Frame::kAudio,
                         .data = Join(audioHeader, TextBytes("sound"))});
    }
    if (streams.empty() || !streams.back()->IsOpen()) return;
    m_device.Connections(Port::kControl, Role::kEvents)
        .back()
        ->SendEvent({.type = DeviceEvent::kVideoLoss, .state = 2, .channel = 9});
  }

  CSimulatedDevice m_device{{.objects = {.model = kNvr, .channels = 64}}};
  std::jthread m_feeder{[this](const std::stop_token& stop) {
    // One slow processor runs both sides, so more streams get their frames less often; but never
    // so rarely that the library takes them for dead.
    for (; !stop.stop_requested(); Feed()) {
      std::this_thread::sleep_for(100ms + 3ms * m_device.OpenConnections());
    }
  }};
};

TEST_F(MicrosoftAbiHost, CallsEverySlotAndIsCalledBack) {
  EXPECT_THAT(Play("slots"), IsSupersetOf({
                                 "kr_execute 52",
                                 "result 1 request 1 device 7 status 0",
                                 "result 6 request 2 device 7 status 0",
                                 "video 1 PLMQVH picture",
                                 "audio 1 PLMQAH sound",
                                 "event device 7 kind 5",
                                 "id 7 firmware 3.2.1001 and 3.2.1001",
                             }));
}

TEST_F(MicrosoftAbiHost, UnloadsWhileStreamingWithAndWithoutRelease) { Play("unload"); }

TEST_F(MicrosoftAbiHost, ExitsWhileStreaming) { Play("exit"); }

// A measurement that takes minutes under emulation; run it with --gtest_also_run_disabled_tests.
TEST_F(MicrosoftAbiHost, DISABLED_Holds256LiveChannels) {
  for (const std::string& line : Play("crowd")) std::puts(line.c_str());
}

}  // namespace
}  // namespace karu::test
