// The stage of every test that drives the built library as a host does.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "karu/karu.h"
#include "tests/support/process.h"
#include "tests/support/recordinghost.h"
#include "tests/support/simulateddevice.h"

namespace karu::test {

/// What CRecordingHost::Describe returns.
using Lines = std::vector<std::string>;

/// A freshly loaded library with one device that is not connected yet. Leaves nothing behind, since
/// many tests may run in one process, and shows the history and the log when the test has failed.
class PluginTest : public testing::Test {
 protected:
  static constexpr uint32_t kDeviceID = 7;

  /// The simulated device outlives the library. A second one needs another address or port.
  CSimulatedDevice& Simulate(DeviceSettings settings) {
    return m_simulated.emplace_back(std::move(settings));
  }
  CSimulatedDevice& Simulate(uint16_t model = kDvr) { return m_simulated.emplace_back(model); }

  /// Simulates a device and connects m_device to it. The history is empty afterwards.
  CSimulatedDevice& Connect(DeviceSettings settings, bool autoReconnect = false) {
    CSimulatedDevice& simulated = Simulate(std::move(settings));
    m_device.Connect(simulated.Info(autoReconnect));
    m_host.Clear();
    return simulated;
  }
  CSimulatedDevice& Connect(uint16_t model = kDvr, bool autoReconnect = false) {
    return Connect(DeviceSettings{.objects = {.model = model}}, autoReconnect);
  }

  /// Makes room for the next case of a table: a new m_device, no simulated device, no history.
  void StartOver() {
    m_device->Remove();
    m_simulated.clear();
    m_host.Clear();
    m_device = CHostDevice(m_library, m_host, kDeviceID);
  }

  void TearDown() override {
    if (m_library.Release != nullptr) m_library.Release();
    m_library.Unload();
    EXPECT_FALSE(CLibrary::IsMapped());
    if (HasFailure()) ShowWhatHappened();
  }

  CLogCapture m_log;
  CRecordingHost m_host;
  std::list<CSimulatedDevice> m_simulated;
  CLibrary m_library;
  CHostDevice m_device{m_library, m_host, kDeviceID};

 private:
  void ShowWhatHappened() const {
    constexpr size_t kLastCalls = 40;
    constexpr size_t kLastCharacters = 4000;
    const Lines calls = m_host.Describe();
    std::puts("The last sink calls:");
    for (size_t i = calls.size() - std::min(calls.size(), kLastCalls); i < calls.size(); ++i) {
      std::printf("  %s\n", calls[i].c_str());
    }
    const std::string log = m_log.Text();
    std::printf("The end of the log:\n%s",
                log.substr(log.size() - std::min(log.size(), kLastCharacters)).c_str());
  }
};

}  // namespace karu::test
