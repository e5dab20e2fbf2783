// A host that connects and disconnects from inside its sinks, on the library's own threads.
#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

// Starts connects, disconnects and media requests from inside sink calls and checks that nothing
// hangs and what the host hears afterwards. Each test installs a handler with Inside or
// InsideFirst, makes a simulated device or a failing connect trigger it, and then reads the
// recorded calls. The handlers use locals of the test, so a test waits for what its handler does
// before these go away. Where a call must not have a late effect, the test looks again after a
// pause or after Remove.
const DeviceEvent kLoss{.type = DeviceEvent::kVideoLoss};

using Reentry = PluginTest;

TEST_F(Reentry, ADisconnectFromInsideAnEventIsTheLastThatIsHeardOfTheConnection) {
  CSimulatedDevice& device = Connect(kSixStreamCamera, true);
  CConnection& connection = device.WaitForControl(Role::kEvents);
  {
    const auto hook = m_host.InsideFirst(
        IsEvent(), [&](const Record&) { m_device.Start(QAV_CMD_DEVICE_DISCONNECT); });
    // The alarm has eleven more events to raise, and another packet is behind it.
    connection.Send(Join(EventPacket({.type = DeviceEvent::kAlarm}), EventPacket(kLoss)));
    m_host.WaitFor(IsResult());
  }
  connection.WaitForClose();
  m_device->Remove();
  // The look comes after Remove, so that nothing can still be added. Of all that the two packets
  // hold, only the event that disconnected is heard, then the disconnect's own result.
  EXPECT_EQ(m_host.Describe(), (Lines{"event 104", "result 2: 0"}));
}

TEST_F(Reentry, AConnectFromInsideASinkReplacesTheConnectionThatCalled) {
  struct Case {
    const char* name;
    Filter inside;
    std::function<void(CConnection&)> provoke;
  };
  const Case cases[] = {
      {"a device event", IsEvent(QAV_EVT_DEVICE_EVENT), [](CConnection& c) { c.SendEvent(kLoss); }},
      {"a loss", IsEvent(QAV_EVT_DEVICE_DISCONNECTED), [](CConnection& c) { c.Close(); }},
      {"a logout", IsEvent(QAV_EVT_DEVICE_DISCONNECTED),
       [](CConnection& c) { c.Reply(0x76, Hex("0200")); }},
      {"an unknown model", IsEvent(QAV_EVT_OBJECT_LIST),
       [](CConnection& c) { c.Reply(0x74, ObjectListData({.model = 1})); }},
  };
  CSimulatedDevice& device = Connect(kDvr, true);
  for (const uint32_t cmd : {QAV_CMD_DEVICE_CONNECT, QAV_CMD_DEVICE_RECONNECT}) {
    for (const Case& each : cases) {
      SCOPED_TRACE(std::to_string(cmd) + " inside " + each.name);
      const auto hook = m_host.InsideFirst(
          each.inside, [&](const Record&) { m_device.Start(cmd, device.Info(true)); });
      // Taken before the provocation, which makes the hook add a newer connection at the end of
      // the list.
      CConnection& old = *device.Connections().back();
      each.provoke(old);
      EXPECT_EQ(m_host.WaitFor(IsResult(cmd)).status, 0U);
      // The event that the hook ran in and the result of the connect: the end of the old
      // connection adds nothing. The Clear below lets each round count from zero.
      EXPECT_EQ(m_host.Count(), 2U);
      old.WaitForClose();
      EXPECT_EQ(m_device.Run(QAV_CMD_OBJECT_LIST).status, 0U);
      m_host.Clear();
    }
  }
}

TEST_F(Reentry, AHostMayTryAgainFromInsideTheFailureOfAConnect) {
  CSimulatedDevice& refusing = Simulate({.port = 5000, .loginAnswers = {{Role::kEvents, 1}}});
  CSimulatedDevice& unknown = Simulate({.objects = {.model = 0x8002}, .port = 5002});
  CSimulatedDevice& good = Simulate();
  qavDeviceInfo noDirectory{.nConnectMode = CONNECT_BY_DDNS, .szDdnsID = "\n"};
  const std::vector<qavDeviceInfo> tries = {noDirectory, refusing.Info(), unknown.Info(),
                                            good.Info()};
  // Each failure picks the next try by its position: the connect to port 5004 fails as result 0
  // and starts noDirectory, and result 3, from the unknown model, starts the good one. Its status
  // 0 ends the chain before at() could run past the four entries.
  const auto hook = m_host.Inside(IsResult(), [&](const Record& result) {
    if (result.status != 0) m_device.Start(QAV_CMD_DEVICE_CONNECT, tries.at(result.position));
  });

  m_device.Start(QAV_CMD_DEVICE_CONNECT, DeviceInfoFor("127.0.0.1", 5004));
  m_host.WaitFor({}, 4);
  EXPECT_EQ(m_host.Describe(),
            (Lines{"result 1: 9", "result 1: 9", "result 1: 21", "result 1: 52", "result 1: 0"}));
}

TEST_F(Reentry, NothingThatASinkStartsDuringADisconnectOutlastsIt) {
  const CSimulatedDevice& device = Connect();
  const MediaRequest backup = OpenRequest(STREAM_BACKUP, 1, 100, 1300000000, 1300000060);
  ASSERT_EQ(m_device.Run(QAV_CMD_MEDIA_REQUEST, backup).status, 0U);
  std::vector<uint32_t> statuses;
  {
    const auto hook = m_host.InsideFirst(IsMediaEvent(MID_CLOSED, 100), [&](const Record&) {
      statuses = {m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info()).status,
                  m_device.Start(QAV_CMD_MEDIA_REQUEST, backup).status,
                  m_device.Start(QAV_CMD_AUTHORITY, AuthorityBlock{1, AUTHORITY_GET}).status};
    });
    m_device.Disconnect();
  }
  // The connect is accepted during the disconnect, the other two are refused with 5. Being
  // accepted does not make it last: the checks below find neither a result nor an open connection.
  EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 5, 5}));
  m_host.Clear();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(m_host.Describe(), Lines{});
  EXPECT_TRUE(Eventually([&] { return device.OpenConnections() == 0; }));
}

TEST_F(Reentry, TwoDevicesMayDisconnectEachOtherAtOnce) {
  CSimulatedDevice& first = Connect();
  CSimulatedDevice& second = Simulate({.port = 5000});
  const CHostDevice other(m_library, m_host, 8);
  other.Connect(second.Info());

  // Holds each sink call until both are inside, so each device is disconnected while its own sink
  // call still runs. If a disconnect waited for that call to return, both would lock up.
  CLatch bothInside(2);
  const auto hook = m_host.Inside(IsEvent(QAV_EVT_DEVICE_EVENT), [&](const Record& event) {
    bothInside.ArriveAndWait();
    (event.deviceID == kDeviceID ? other : m_device).Start(QAV_CMD_DEVICE_DISCONNECT);
  });
  first.WaitForControl(Role::kEvents).SendEvent(kLoss);
  second.WaitForControl(Role::kEvents).SendEvent(kLoss);

  m_host.WaitFor(IsResult(QAV_CMD_DEVICE_DISCONNECT), 1);
  EXPECT_TRUE(Eventually([&] { return first.OpenConnections() + second.OpenConnections() == 0; }));
}

TEST_F(Reentry, RemoveWaitsForASinkCallAndWhatThatCallStartsDoesNotOutliveTheDevice) {
  CSimulatedDevice& device = Connect();
  CConnection& connection = device.WaitForControl(Role::kEvents);
  std::atomic<bool> left = false;
  const auto hook = m_host.InsideFirst(IsEvent(), [&](const Record&) {
    // Remove is under way once the connection has closed, which it does before it waits.
    EXPECT_TRUE(Eventually([&] { return !connection.IsOpen(); }));
    m_device.Start(QAV_CMD_DEVICE_CONNECT, device.Info(true));
    left = true;
  });
  connection.SendEvent(kLoss);
  // The sink call must be under way before Remove begins, or there might be none for Remove to
  // wait for.
  m_host.WaitFor(IsEvent());

  m_device->Remove();
  // Set as the last step of the hook, so Remove has waited for all of it.
  EXPECT_TRUE(left);
  const size_t calls = m_host.Count();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(Eventually([&] { return device.OpenConnections() == 0; }));
  EXPECT_EQ(m_host.Count(), calls);
}

}  // namespace
}  // namespace karu::test
