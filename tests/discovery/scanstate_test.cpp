#include "discovery/scanstate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/discovery/samples.h"

namespace karu {
namespace {

using namespace samples;
using test::BytesOf;

constexpr Ipv4Address kCamera = {127, 0, 0, 1};
constexpr Ipv4Address kRecorder = {127, 0, 0, 3};

class ScanState : public testing::Test {
 protected:
  ScanReport Hear(const Bytes& datagram, Ipv4Address sender = kCamera) {
    return m_state.OnDatagram(datagram, sender, true);
  }

  CommandStatus Install(const IpInstallRecord& request) {
    return m_state.BeginInstall(request, m_sent);
  }

  Bytes Sent() const { return {m_sent.begin(), m_sent.end()}; }

  CScanState m_state;
  Datagram m_sent{};
};

TEST_F(ScanState, AnnouncesNeedTheirLastFieldAndNoMore) {
  EXPECT_FALSE(Hear(Resized(CameraAnnounce(), 88)).found);
  EXPECT_EQ(Install(InstallRequest()), 3U);
  EXPECT_EQ(BytesOf(Hear(Resized(CameraAnnounce(), 89)).found.value()), FoundCamera());

  EXPECT_FALSE(Hear(Resized(RecorderAnnounce(), 41)).found);
  EXPECT_EQ(BytesOf(Hear(Resized(RecorderAnnounce(), 42)).found.value()), FoundRecorder());
}

TEST_F(ScanState, EachKindOfAnnounceKnowsOnlyItsOwnModels) {
  const struct {
    Bytes announce;
    const char* model;
    const char* name;
  } cases[] = {
      {Patched(CameraAnnounce(), 61, {0x02, 0x20}), "KWG-202", "Gate of the north"},
      {Patched(CameraAnnounce(), 61, {0x08, 0x40}), "Unknown Device [16392]", "Gate of the north"},
      {Patched(CameraAnnounce(), 61, {0x01, 0x80}), "Unknown Device [32769]", "Gate of the north"},
      {Patched(RecorderAnnounce(), 10, {0x04, 0x81}), "VYM-904", "VYM-904"},
      {Patched(RecorderAnnounce(), 10, {0x01, 0x40}), "Unknown Device [16385]",
       "Unknown Device [16385]"},
  };
  for (const auto& row : cases) {
    const NetworkIdentity device = Hear(row.announce).found.value().device;
    EXPECT_STREQ(device.szModelName, row.model);
    EXPECT_STREQ(device.szName, row.name);
  }
}

TEST_F(ScanState, OtherDatagramsAreAtMostLogged) {
  const struct {
    Bytes datagram;
    const char* logText;
  } cases[] = {
      {{}, nullptr},
      {Resized(Header(0x21), 7), "[KARU] Invalid UDP Header"},
      {Patched(CameraAnnounce(), 7, {0xEC}), "[KARU] Invalid UDP Header"},
      {Resized(Header(0x21), 8), nullptr},
      {Resized(InstallSuccess(), 88), nullptr},
      {Header(0x23), "[KARU] Device Rebooting!\n"},
      {InstallDatagram(), "[KARU] Unknown UDP Payload\n"},
  };
  Hear(CameraAnnounce());
  ASSERT_EQ(Install(InstallRequest()), 0U);
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.datagram));
    const ScanReport report = Hear(row.datagram);
    EXPECT_FALSE(report.found || report.installed);
    EXPECT_STREQ(report.logText, row.logText);
  }
}

TEST_F(ScanState, AnInstallIsBuiltOnTheLatestAnnounceAlone) {
  Hear(Patched(CameraAnnounce(), 9, {0x77}));
  ASSERT_EQ(Install(InstallRequest()), 0U);
  EXPECT_EQ(Sent(), InstallDatagram());

  Hear(Resized(CameraAnnounce(), 100));
  IpInstallRecord request = InstallRequest();
  std::memcpy(request.szPassword, "ab\0stale", 8);
  ASSERT_EQ(Install(request), 0U);
  EXPECT_EQ(Sent(), Patched(Resized(Resized(InstallDatagram(), 100), 324), 27,
                            {'a', 'b', 0, 0, 0, 0, 0, 0}));
}

TEST_F(ScanState, ARecorderEntryKeeps64BytesAndExpectsItsOwnAddress) {
  Hear(CameraAnnounce());
  ASSERT_EQ(Install(InstallRequest()), 0U);

  const Bytes announce = Patched(RecorderAnnounce(), 17, {0xCA});
  Hear(announce, {127, 0, 0, 9});
  ASSERT_EQ(Install(InstallRequest()), 0U);
  Bytes expected = Resized(Resized(announce, 64), 324);
  expected = Patched(expected, 8, {0x02, 0, 'a', 'd', 'm', 'i', 'n', 0, 0, 0});
  expected = PatchedText(expected, 27, "twelve c");
  expected = Patched(expected, 61, {0x1A, 0x40, 2, 0, 0, 0, 0, 0xCA});
  expected = Patched(expected, 69, {127, 0, 5, 5, 255, 255, 255, 0, 127, 0, 5, 1});
  EXPECT_EQ(Sent(), Patched(expected, 85, {0x34, 0x12, 0x90, 0x1F}));

  EXPECT_FALSE(Hear(InstallSuccess(), kCamera).installed);
  EXPECT_TRUE(Hear(InstallSuccess(), kRecorder).installed);
}

TEST_F(ScanState, ARefusedRequestLeavesThePendingInstallAlone) {
  const struct {
    uint8_t lastOfMac;
    std::string model, address, subnetMask, gateway;
    uint32_t status;
  } cases[] = {
      {0x00, "KWB-411", "bad", "255.0.0.0", "127.0.0.1", 3},
      {0xDB, "HJL-801", "bad", "255.0.0.0", "127.0.0.1", 3},
      {0xDB, "kwb-411", "127.0.0.7", "255.0.0.0", "127.0.0.1", 3},
      {0xDB, "KWB-411", "300.1.1.1", "255.0.0.0", "127.0.0.1", 9},
      {0xDB, "KWB-411", "127.0.0.7", "255.255.255.255", "127.0.0.1", 9},
      {0xDB, "KWB-411", "127.0.0.7", "255.0.0.0", "", 9},
  };
  Hear(CameraAnnounce());
  Hear(RecorderAnnounce());
  ASSERT_EQ(Install(InstallRequest()), 0U);
  for (const auto& row : cases) {
    IpInstallRecord request = InstallRequest();
    request.device.bMACAddress[5] = row.lastOfMac;
    test::SetText(request.device.szModelName, row.model);
    test::SetText(request.device.szAddress, row.address);
    test::SetText(request.device.szSubnetMask, row.subnetMask);
    test::SetText(request.device.szGateway, row.gateway);
    EXPECT_EQ(Install(request), row.status) << "row " << &row - cases;
  }
  EXPECT_FALSE(Hear(Header(0x24), kRecorder).installed);
  EXPECT_EQ(BytesOf(Hear(Header(0x24)).installed.value().record), BytesOf(InstallRequest()));
}

TEST_F(ScanState, AHostTextEndsWithItsField) {
  Hear(CameraAnnounce());
  IpInstallRecord request = InstallRequest();
  // An octal 1 that fills the field. Read on into the subnet mask, it would be no address.
  test::SetText(request.device.szAddress, "127.0.5." + std::string(247, '0') + "1");
  ASSERT_EQ(Install(request), 0U);
  EXPECT_EQ(Sent(), Patched(InstallDatagram(), 72, {1}));
}

TEST_F(ScanState, AnInstallIsAnsweredOnceAndOnlyByItsDevice) {
  const struct {
    Bytes answer;
    uint32_t result;
    Bytes record;
    std::string subject, reported;
  } cases[] = {
      {InstallSuccess(), 0, InstalledCamera(), "[KARU] IP Install Success", " - Send Event\n"},
      {Header(0x24), 20, BytesOf(InstallRequest()), "[KARU] IP Install Password Error", "\n"},
  };
  Hear(CameraAnnounce());
  for (const auto& row : cases) {
    const auto expectOnlyLogged = [&](const ScanReport& report, const char* ending) {
      EXPECT_FALSE(report.installed);
      EXPECT_EQ(report.logText, row.subject + ending);
    };
    ASSERT_EQ(Install(InstallRequest()), 0U);
    expectOnlyLogged(Hear(row.answer, {127, 0, 5, 5}), " - But Response from Another Device\n");
    expectOnlyLogged(m_state.OnDatagram(row.answer, kCamera, /*hasSink=*/false),
                     " - But Already Send Event\n");

    const ScanReport report = Hear(row.answer);
    ASSERT_TRUE(report.installed);
    EXPECT_EQ(report.installed->result, row.result);
    EXPECT_EQ(BytesOf(report.installed->record), row.record);
    EXPECT_EQ(report.logText, row.subject + row.reported);
    expectOnlyLogged(Hear(row.answer), " - But Already Send Event\n");

    ASSERT_EQ(Install(InstallRequest()), 0U);
    m_state.CancelInstall();
    expectOnlyLogged(Hear(row.answer), " - But Already Send Event\n");
  }
}

}  // namespace
}  // namespace karu
