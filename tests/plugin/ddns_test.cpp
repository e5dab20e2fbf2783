// Reaching a device by its DDNS id, through a directory on this machine: the default server.
#include "tests/plugin/fixture.h"
#include "tests/support/simulateddirectory.h"

namespace karu::test {
namespace {

class Ddns : public PluginTest {
 protected:
  Command ConnectTo(std::string_view id, bool autoReconnect = false) {
    qavDeviceInfo info = DeviceInfoFor("", 0, autoReconnect);
    info.nConnectMode = CONNECT_BY_DDNS;
    SetText(info.szDdnsID, id);
    return m_device.Start(QAV_CMD_DEVICE_CONNECT, info);
  }

  CSimulatedDevice& m_recorder = Simulate({.objects = {.webPort = 0}, .address = "127.0.0.2"});
};

TEST_F(Ddns, TheAnswerLeadsToTheDeviceAndEveryConnectionAsksAgain) {
  const CSimulatedDirectory directory(kDirectoryMode0, {DirectoryAnswer::At("127.0.0.2", 4520, 81),
                                                        DirectoryAnswer::At("127.0.0.3", 5000)});
  ASSERT_EQ(m_device.Await(ConnectTo("21-characters-%s-long", true)).status, 0U);
  // The id has 21 characters and the request carries the first 20; the %s in it goes out as it
  // stands.
  EXPECT_EQ(directory.Requests(),
            Lines{"DIRGETSVRINFO QVDP/0.3\r\nID: 21-characters-%s-lon\r\n\r\n"});

  qavDeviceInfo info;
  m_device->GetDeviceInfo(&info);
  EXPECT_STREQ(info.szAddress, "127.0.0.2");
  EXPECT_STREQ(info.szDdnsAddress, "127.0.0.2");
  EXPECT_EQ(info.nPort, 4520U);
  EXPECT_EQ(info.nWebPort, 81U);
  EXPECT_TRUE(m_log.Contains("[KARU] DDNS IP:127.0.0.2, Port:4520, WebPort:81\n"));

  const CSimulatedDevice& moved = Simulate({.address = "127.0.0.3", .port = 5000});
  m_recorder.CloseAll();
  EXPECT_STREQ(m_host.WaitFor(IsEvent(QAV_EVT_OBJECT_LIST)).objects.at(0).szName,
               "127.0.0.3:5000-04CH");

  // A live session is a connection of its own and looks the id up again, which makes the third
  // request after the connect and the reconnect.
  m_device.OpenLive(1, 100);
  moved.WaitForLiveMedia(0);
  EXPECT_EQ(directory.Requests().size(), 3U);
}

TEST_F(Ddns, AConnectFailsWhenNeitherServiceKnowsTheId) {
  const CSimulatedDirectory first(kDirectoryMode0, {DirectoryAnswer::UnknownID()});
  const CSimulatedDirectory second(
      kDirectoryMode1, {DirectoryAnswer::UnknownID(), DirectoryAnswer::At("127.0.0.2", 4520)});
  m_device.Await(ConnectTo("shop"));
  m_device.Await(ConnectTo("shop\r\nID: bank"));
  m_device.Await(ConnectTo("shop"));

  EXPECT_EQ(m_host.Describe(), (Lines{"result 1: 9", "result 1: 9", "result 1: 0"}));
  // Two requests for three connects: the id with a line break in it fails with 9 before a
  // directory is asked.
  EXPECT_EQ(first.Requests().size(), 2U);
  EXPECT_EQ(m_log.Count("[KARU] Get IP from Ombrix DDNS Failed!\r\n"), 2U);
}

TEST_F(Ddns, ALookupIsCutShortByTheRemovalOfItsDeviceAndOthersGoOn) {
  const CSimulatedDirectory directory(
      kDirectoryMode0, {DirectoryAnswer::Silence(), DirectoryAnswer::At("127.0.0.2", 4520)});
  ConnectTo("first");
  // The first device must have taken the silent answer, or the second could get it.
  directory.WaitForRequests(1);
  const CHostDevice first = std::exchange(m_device, CHostDevice(m_library, m_host, 8));
  const Command second = ConnectTo("second");

  const Clock::time_point start = Clock::now();
  first->Remove();
  EXPECT_LT(MsBetween(start), 4000);
  m_device.Await(second);
  EXPECT_EQ(m_host.Describe(), Lines{"result 1: 0"});
}

}  // namespace
}  // namespace karu::test
