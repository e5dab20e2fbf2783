// Loading and unloading the library, its default sinks, and the making and removal of devices.
#include <cstdlib>

#include "tests/plugin/fixture.h"

#ifdef __GLIBC__
#include <pthread.h>
#endif

namespace karu::test {
namespace {

using Admission = CSimulatedDevice::Admission;

// Below every time-out and pause that the end of a device has to cut short.
constexpr int kPromptMs = 4000;

// Execute answers this command with 52 and calls the sink before it returns, so a test can tell at
// once which sink a device holds.
constexpr int32_t kRefusedAtOnce = 11;

// Tests that compare a census simulate their devices first and take the baseline second, so that
// the simulators' own threads and sockets are part of it.
class Lifecycle : public PluginTest {
 protected:
  // Port 5000 works normally and port 5002 hangs on its control connection. Nothing is simulated
  // on 5004, to which MakeBusyDevices sends its third device.
  void SimulateBusyDevices() {
    Simulate({.port = 5000});
    Simulate({.port = 5002}).Admit(Port::kControl, Admission::kHang);
  }

  /// One device connected and streaming, one in its connect and one in the pause before the next.
  std::vector<CHostDevice> MakeBusyDevices() {
    // A video record with id 100 from an earlier round would satisfy the wait below before the new
    // stream has started.
    m_host.Clear();
    std::vector<CHostDevice> devices;
    for (const uint32_t id : {1U, 2U, 3U}) devices.emplace_back(m_library, m_host, id);
    devices[0].Connect(DeviceInfoFor("127.0.0.1", 5000, true));
    devices[0].OpenLive(1, 100);
    m_host.WaitFor(IsVideo(100));
    // Start does not wait for the answer, which a hanging port cannot give. The next line can wait
    // with Run, since a connect to a port without a device fails.
    devices[1].Start(QAV_CMD_DEVICE_CONNECT, DeviceInfoFor("127.0.0.1", 5002, true));
    devices[2].Run(QAV_CMD_DEVICE_CONNECT, DeviceInfoFor("127.0.0.1", 5004, true));
    return devices;
  }

  /// Gives the process's threads and sockets while the library is not loaded.
  std::pair<size_t, size_t> Baseline() {
    m_library.Release();
    m_library.Unload();
    SCOPED_TRACE("On Windows, GoogleTest starts a thread of its own for the first trace.");
    std::this_thread::sleep_for(300ms);  // A thread that has ended is listed a moment longer.
    return Census();
  }

  static std::pair<size_t, size_t> Census() { return {CountThreads(), CountSockets()}; }

  // Polls, because threads and sockets may take a moment to go. Fewer than expected is accepted:
  // with a baseline of {5, 3}, {5, 2} passes and {6, 3} does not.
  static void ExpectCensus(std::pair<size_t, size_t> expected) {
    const auto isBack = [&] {
      return CountThreads() <= expected.first && CountSockets() <= expected.second;
    };
    EXPECT_TRUE(Eventually(isBack))
        << testing::PrintToString(Census()) << " instead of " << testing::PrintToString(expected);
  }
};

TEST_F(Lifecycle, AnUnloadWithBusyDevicesIsPromptAndLeavesNothingBehind) {
  SimulateBusyDevices();
  const auto baseline = Baseline();
  for (const bool release : {true, false, true, false}) {
    SCOPED_TRACE(release ? "with Release" : "without Release");
    m_library.Load();
    m_library.kr_init(&m_host, &m_host, nullptr);
    MakeBusyDevices();

    const Clock::time_point start = Clock::now();
    if (release) m_library.Release();
    // Taken after Release, which may still call the sink, and before Unload, during and after
    // which no call may come.
    const size_t calls = m_host.Count();
    m_library.Unload();
    EXPECT_LT(MsBetween(start), kPromptMs);
    EXPECT_FALSE(CLibrary::IsMapped());
    ExpectCensus(baseline);
    EXPECT_EQ(m_host.Count(), calls);
    EXPECT_EQ(m_host.Count(IsEvent(QAV_EVT_DEVICE_DISCONNECTED)), 0U);
  }
}

TEST_F(Lifecycle, AnUnloadMayComeWhileThreadsAreStillStarting) {
  const CSimulatedDevice& simulated = Simulate();
  const auto baseline = Baseline();
  for (int round = 0; round < 24; ++round) {
    m_library.Load();
    const CHostDevice device(m_library, m_host, 1);
    // By the remainder, round 0 unloads with a device just made, 1 with a connect just begun, and
    // 2 to 5 with four opens under way. Round 8, for example, has remainder 2 and sleeps for
    // Duration(8).
    if (round % 6 == 1) device.Start(QAV_CMD_DEVICE_CONNECT, simulated.Info());
    if (round % 6 > 1) {
      device.Connect(simulated.Info());
      for (int channel = 1; channel <= 4; ++channel) {
        device.Start(QAV_CMD_MEDIA_REQUEST, OpenRequest(STREAM_LIVE, channel, 100));
      }
      // Sweeps over the logins, each of which starts a media thread.
      std::this_thread::sleep_for(Duration(round));
    }
    const Clock::time_point start = Clock::now();
    m_library.Unload();
    EXPECT_LT(MsBetween(start), kPromptMs) << "round " << round;
    ASSERT_FALSE(CLibrary::IsMapped());
  }
  ExpectCensus(baseline);
}

TEST_F(Lifecycle, RemoveEndsBusyDevicesPromptlyWithTheirThreadsAndSockets) {
  SimulateBusyDevices();
  const auto baseline = Baseline();
  m_library.Load();
  const std::vector<CHostDevice> devices = MakeBusyDevices();

  const Clock::time_point start = Clock::now();
  for (const CHostDevice& device : devices) EXPECT_EQ(device->Remove(), 0);
  EXPECT_LT(MsBetween(start), kPromptMs);
  // The library is still loaded here, while the baseline was taken without it, so without devices
  // it may hold neither threads nor sockets.
  ExpectCensus(baseline);
}

TEST_F(Lifecycle, ReleaseWorksOnceAndWhatIsMadeAfterItEndsWithTheUnload) {
  const CSimulatedDevice& device = Simulate();
  const auto baseline = Baseline();
  m_library.Load();
  m_log.Clear();
  m_library.Release();
  m_library.Release();
  EXPECT_EQ(m_log.Text(), "DRAV.. Release..\n");

  CHostDevice(m_library, m_host, 1).Connect(device.Info(true));
  m_library.Unload();
  ExpectCensus(baseline);
}

using LifecycleDeathTest = Lifecycle;

// GoogleTest runs suites whose names end in DeathTest before the others. The threadsafe style
// starts the test program anew for the child instead of going on from a bare fork.
TEST_F(LifecycleDeathTest, AProcessExitsWithoutReleaseWhileDevicesAreBusy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto exitBusy = [&] {
    SimulateBusyDevices();
    m_library.kr_init(&m_host, &m_host, nullptr);
    MakeBusyDevices();
    std::exit(42);  // NOLINT(concurrency-mt-unsafe): that is the point.
  };
  // The code 42 tells an orderly exit from a crash. TearDown does not run in the child, so the
  // library gets no Release there.
  EXPECT_EXIT(exitBusy(), testing::ExitedWithCode(42), "");
}

TEST_F(Lifecycle, ADeviceKeepsTheSinkThatItWasGivenOrThatWasTheDefaultThen) {
  CRecordingHost second;
  CRecordingHost third;
  const auto make = [&](CRecordingHost* sink) { return m_library.CreateDevice(0, 1, sink, sink); };
  // Provokes a refusal and returns the sink that heard it, emptied for the next probe, or null if
  // none did.
  const auto sinkOf = [&](IDevice* device) -> CRecordingHost* {
    uint32_t reqID = 1;
    EXPECT_EQ(device->Execute(kRefusedAtOnce, nullptr, &reqID), 52);
    for (CRecordingHost* sink : {&m_host, &second, &third}) {
      if (sink->Count() == 0) continue;
      sink->Clear();
      return sink;
    }
    return nullptr;
  };

  IDevice* early = make(nullptr);
  EXPECT_EQ(sinkOf(early), &m_host) << "the first sink given is the default";
  EXPECT_EQ(sinkOf(make(&second)), &second);
  EXPECT_EQ(sinkOf(make(nullptr)), &m_host);

  EXPECT_EQ(m_library.kr_init(&third, &third, nullptr), 0);
  EXPECT_EQ(sinkOf(make(nullptr)), &third);
  EXPECT_EQ(sinkOf(early), &m_host);

  m_library.kr_init(nullptr, nullptr, nullptr);
  EXPECT_EQ(sinkOf(make(nullptr)), nullptr);
  // The Release in TearDown would come too late for the devices that were given second or third,
  // since both sinks are gone by then.
  m_library.Release();
}

TEST_F(Lifecycle, ADeviceWithoutSinksWorksInSilence) {
  CSimulatedDevice& device = Simulate();
  m_library.kr_init(nullptr, nullptr, nullptr);
  IDevice* mute = m_library.CreateDevice(0, 1, nullptr, nullptr);
  qavDeviceInfo info = device.Info();
  uint32_t reqID = 1;
  ASSERT_EQ(mute->Execute(QAV_CMD_DEVICE_CONNECT, &info, &reqID), 0);
  m_log.WaitFor("[KARU ZUL] Response Connect [127.0.0.1]\n");

  CConnection& connection = device.WaitForControl(Role::kEvents);
  connection.Send(Join(EventPacket({}), ControlPacket(0x76, Hex("0200"))));
  // The logout behind the event makes the library close the connection, so the event has been
  // handled by then and its log line can be checked without a wait.
  connection.WaitForClose();
  EXPECT_TRUE(m_log.Contains("[KARU Control Session] Caution! DevSink is NULL!\n"));
  EXPECT_EQ(m_host.Count(), 0U);
}

TEST_F(Lifecycle, TheLibraryWideEntryRefusesWhatIsNotItsOwn) {
  EventIntervalBlock block{};
  EXPECT_EQ(m_library.kr_execute(0, QAV_CMD_EVENT_INTERVAL, nullptr), 3);
  EXPECT_EQ(m_library.kr_execute(0, QAV_CMD_DEVICE_CONNECT, &block), 52);
  EXPECT_EQ(m_library.kr_execute(0, 37, &block), 52);
  EXPECT_EQ(m_log.Text(), "");
}

TEST_F(Lifecycle, OfTwoDevicesWithOneIdRemoveDeletesTheOneThatItIsCalledOn) {
  CSimulatedDevice& first = Connect();
  CSimulatedDevice& second = Simulate({.port = 5000});
  const CHostDevice twin(m_library, m_host, kDeviceID);
  twin.Connect(second.Info());

  twin->Remove();
  second.WaitForControl(Role::kEvents).WaitForClose();
  EXPECT_EQ(m_device.Run(QAV_CMD_OBJECT_LIST).status, 0U);
  EXPECT_EQ(first.OpenConnections(), 1U);
}

TEST_F(Lifecycle, TheEndOfOneDeviceLeavesAnothersCommandsPending) {
  CSimulatedDevice& device = Connect();
  // Holds the answer back until the other device has gone, so the command is pending throughout
  // that device's life.
  device.Ignore(0x73);
  const Command pending = m_device.Start(QAV_CMD_OBJECT_LIST);

  const CHostDevice other(m_library, m_host, 8);
  other.Connect(Simulate({.port = 5000}).Info());
  other.Disconnect();
  other->Remove();
  device.Answer(device.WaitForPacket(0x73, 1));
  EXPECT_EQ(m_device.Await(pending).deviceID, kDeviceID);
}

// Only this C library lets a test make the start of every thread fail.
#ifdef __GLIBC__
TEST_F(Lifecycle, AConnectWhoseThreadCannotStartFailsAndIsWithdrawn) {
  const CSimulatedDevice& device = Simulate();
  pthread_attr_t usual;
  pthread_attr_t impossible;
  pthread_getattr_default_np(&usual);
  pthread_attr_init(&impossible);
  // A stack of a quarter of the address range cannot be reserved, so the creation of a thread
  // fails.
  pthread_attr_setstacksize(&impossible, SIZE_MAX / 4);

  // The default holds for the whole process. The simulated device has to be running before it
  // changes, and the usual one is restored right after the single call under test.
  pthread_setattr_default_np(&impossible);
  EXPECT_EQ(m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info()).status, 1U);
  pthread_setattr_default_np(&usual);
  pthread_attr_destroy(&impossible);
  pthread_attr_destroy(&usual);

  m_device.Run(QAV_CMD_DEVICE_RECONNECT, device.Info());
  // The history holds just the reconnect's answer: the failed connect reported through Start's
  // status and did not stay pending.
  EXPECT_EQ(m_host.Describe(), Lines{"result 4: 0"});
}
#endif

}  // namespace
}  // namespace karu::test
