// Autoscan and IP install. Wine sends every loopback datagram from 127.0.0.1, whatever its socket
// is bound to, so one socket speaks for all devices.
#include <atomic>
#include <thread>

#include "tests/discovery/samples.h"
#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

using namespace samples;

// Tests autoscan and IP install by playing the devices from one UDP socket. That socket hears the
// library's broadcasts on port 40001, and Say sends it the devices' answers on port 40000. An
// announce reaches the host as event 107 and the outcome of an install as event 108. An install is
// accepted just for a device that has been heard before, so most tests begin with FindCamera. The
// counts of sockets and threads show whether the scanner is still running.
class Discovery : public PluginTest {
 protected:
  void SetUp() override { m_library.kr_init(&m_host, &m_host, nullptr); }

  int32_t Scan(uint32_t seconds = 600) const { return m_library.kr_execute(0, 24, &seconds); }

  int32_t Install(IpInstallRecord request = InstallRequest()) const {
    return m_library.kr_execute(0, 25, &request);
  }

  void Say(const Bytes& datagram) const { m_network.SendTo("127.0.0.1", 40000, datagram); }

  // Each call takes the oldest broadcast not yet read, so a test has to read one broadcast before
  // it can check the next.
  Bytes NextBroadcast() const {
    const std::optional<Datagram> heard = m_network.ReceiveFrom();
    if (!heard) throw CTimeout("a broadcast");
    EXPECT_EQ(heard->port, 40000);
    return heard->bytes;
  }

  void FindCamera(uint32_t seconds = 600) {
    // WaitFor counts events from 0, so the number of those already there is the index of the new
    // one.
    const size_t foundBefore = m_host.Count(IsEvent(107));
    ASSERT_EQ(Scan(seconds), 0);
    ASSERT_EQ(NextBroadcast(), Header(0x01));
    Say(CameraAnnounce());
    m_host.WaitFor(IsEvent(107), foundBefore);
  }

  const CTestSocket m_network = CTestSocket::BindUdp("0.0.0.0", 40001);
  // Declared after m_network, so the test's own socket is part of the count and one more means the
  // scanner's.
  const size_t m_socketsWithoutScanner = CountSockets();
};

TEST_F(Discovery, AScanReportsEveryAnnounceAndOutlivesJunk) {
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(NextBroadcast(), Hex("A4 D1 60 4A BE 1A F8 EB 01 00"));
  Say(CameraAnnounce());
  // The empty datagram, the camera's announce cut to 88 bytes and the text without the magic are
  // dropped, with one log line among the three. A recorder's announce of 64 bytes and a camera's
  // padded to 1000 are good, which makes three events.
  Say({});
  Say(Resized(CameraAnnounce(), 88));
  Say(TextBytes("no magic here"));
  Say(Resized(RecorderAnnounce(), 64));
  Say(Resized(CameraAnnounce(), 1000));

  const std::vector<Record> found = m_host.WaitForAll(IsEvent(107), 3);
  EXPECT_EQ(found[0].data, FoundCamera());
  EXPECT_EQ(found[1].data, FoundRecorder());
  EXPECT_EQ(found[2].data, FoundCamera());
  EXPECT_EQ(Slice(found[0].raw, 0, 12), Hex("6B000000 00000000 00000000"));
  EXPECT_EQ(m_log.Text(), "[KARU Cmd] Device Autoscan!\r\n[KARU] Invalid UDP Header");
}

TEST_F(Discovery, AnInstallSucceedsOnce) {
  FindCamera();
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(NextBroadcast(), InstallDatagram());

  Say(InstallSuccess());
  Say(InstallSuccess());
  m_log.WaitFor("[KARU] IP Install Success - But Already Send Event\n");
  const std::vector<Record> results = m_host.History(IsEvent(108));
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(Slice(results[0].raw, 0, 12), Hex("6C000000 00000000 00000000"));
  EXPECT_EQ(results[0].data, InstalledCamera());
  EXPECT_TRUE(m_log.Contains("[KARU Cmd] Device IPInstall!\r\n"));
}

TEST_F(Discovery, OnlyTheAnnouncedAddressMayAnswerAnInstall) {
  FindCamera();
  ASSERT_EQ(Install(), 0);
  Say(RecorderAnnounce());
  m_host.WaitFor(IsEvent(107), 1);
  IpInstallRecord forRecorder = InstallRequest();
  forRecorder.device.bMACAddress[5] = 0xDB;
  ASSERT_EQ(Install(forRecorder), 0);

  // The camera's success would suit the first install, but the one now waited for is the
  // recorder's, so it ends in the log.
  Say(InstallSuccess());
  m_log.WaitFor("[KARU] IP Install Success - But Response from Another Device\n");
  EXPECT_EQ(m_host.Count(IsEvent(108)), 0U);
}

TEST_F(Discovery, RefusedCommandsSendNothingAndAWrongPasswordStillComesBack) {
  FindCamera();
  ASSERT_EQ(Install(), 0);
  NextBroadcast();

  IpInstallRecord badAddress = InstallRequest();
  SetText(badAddress.device.szAddress, "300.1.1.1");
  IpInstallRecord unheard = InstallRequest();
  unheard.device.bMACAddress[0] = 4;
  EXPECT_EQ(Install(badAddress), 9);
  EXPECT_EQ(Install(unheard), 3);
  EXPECT_TRUE(m_log.Contains("[KARU] Same MAC Address Device are not Found!\n"));
  EXPECT_EQ(m_library.kr_execute(0, 24, nullptr), 3);
  EXPECT_EQ(m_library.kr_execute(0, 25, nullptr), 3);
  EXPECT_FALSE(m_network.ReceiveFrom(100ms));

  Say(Header(0x24));
  const Record result = m_host.WaitFor(IsEvent(108));
  EXPECT_EQ(result.status, 20U);
  // The event carries the request of the first install: the refused ones in between have not taken
  // its place.
  EXPECT_EQ(result.data, BytesOf(InstallRequest()));
}

TEST_F(Discovery, WithoutASinkDevicesAreStillRemembered) {
  m_library.kr_init(nullptr, nullptr, nullptr);
  ASSERT_EQ(Scan(), 0);
  Say(CameraAnnounce());
  // Its log line comes after the announce has been handled, which no event could show without a
  // sink.
  Say(Header(0x23));
  m_log.WaitFor("[KARU] Device Rebooting!\n");
  EXPECT_EQ(Install(), 0);
  EXPECT_EQ(m_host.Count(), 0U);
}

TEST_F(Discovery, TheLatestScanSaysHowLongThePortStaysOpen) {
  // Held in 32 bits of milliseconds, these times would go wrong: 0x7FFFFFFF s wraps to 1000 below
  // zero, and 4294967 s is 4294967000, or -296 if signed. The port would then close at once. The
  // Scan(0) before each gives a short stay that the longer one must replace.
  for (const uint32_t seconds : {0x7FFFFFFFU, 4294967U, kScanForever}) {
    ASSERT_EQ(Scan(0), 0);
    NextBroadcast();
    FindCamera(seconds);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(CountSockets(), m_socketsWithoutScanner + 1) << seconds;
  }

  const Clock::time_point start = Clock::now();
  ASSERT_EQ(Scan(2), 0);
  NextBroadcast();
  ASSERT_TRUE(Eventually([&] { return CountSockets() == m_socketsWithoutScanner; }));
  EXPECT_GE(MsBetween(start), 2000);

  // The port is closed by now, so the install has to open it again, and the camera must still be
  // remembered.
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(NextBroadcast(), InstallDatagram());
  Say(InstallSuccess());
  m_host.WaitFor(IsEvent(108));
}

TEST_F(Discovery, AHostMayInstallAndScanFromInsideTheEvents) {
  // Each answer arrives while the handler that asked for it is still running.
  const auto install = m_host.InsideFirst(IsEvent(107), [&](const Record&) {
    EXPECT_EQ(Install(), 0);
    Say(InstallSuccess());
  });
  const auto scan = m_host.InsideFirst(IsEvent(108), [&](const Record&) {
    EXPECT_EQ(Scan(0), 0);
    Say(RecorderAnnounce());
    std::this_thread::sleep_for(1500ms);
  });
  FindCamera();
  EXPECT_EQ(m_host.WaitFor(IsEvent(107), 1).data, FoundRecorder());
  EXPECT_EQ(m_host.Describe(), (Lines{"event 107", "event 108", "event 107"}));
  EXPECT_EQ(NextBroadcast(), InstallDatagram());
  EXPECT_EQ(NextBroadcast(), Header(0x01));
}

TEST_F(Discovery, RacingCommandsArePacedAndLoseNoAnnounce) {
  constexpr size_t kThreads = 4;
  constexpr size_t kRounds = 3;
  FindCamera();
  const Clock::time_point start = Clock::now();
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      for (size_t round = 0; round < kRounds; ++round) {
        // Of two sends at once on one socket, Wine may refuse one.
        CTestSocket::BindUdp("127.0.0.1").SendTo("127.0.0.1", 40000, CameraAnnounce());
        EXPECT_EQ(i % 2 == 0 ? Scan() : Install(), 0);
      }
    });
  }
  // Clearing the vector joins the threads, so the time below covers all twelve commands. Between
  // twelve sends lie eleven gaps, and 550 ms makes 50 ms for each.
  threads.clear();
  EXPECT_GE(MsBetween(start), 550);
  m_host.WaitForAll(IsEvent(107), 1 + kThreads * kRounds);
}

TEST_F(Discovery, ReleaseWaitsForTheHandlerAndLeavesNothingBehind) {
  std::atomic<bool> finished = false;
  const auto slow = m_host.InsideFirst(IsEvent(107), [&](const Record&) {
    Say(RecorderAnnounce());
    std::this_thread::sleep_for(1s);
    finished = true;
  });
  FindCamera(kScanForever);
  const size_t threadsWhileScanning = CountThreads();
  m_library.Release();
  EXPECT_TRUE(finished);
  EXPECT_EQ(CountSockets(), m_socketsWithoutScanner);
  EXPECT_TRUE(Eventually([&] { return CountThreads() < threadsWhileScanning; }));
  // The recorder announced itself while the handler was running, and the release let no second
  // event through.
  EXPECT_EQ(m_host.Count(), 1U);
}

TEST_F(Discovery, AScanFromInsideAnEventDoesNotOutliveTheRelease) {
  const auto rescan = m_host.InsideFirst(IsEvent(107), [&](const Record&) {
    if (Eventually([&] { return m_log.Contains("DRAV.. Release..\n"); })) {
      // The release is well under way by now, waiting for this handler, so this scan must not open
      // the port anew.
      std::this_thread::sleep_for(300ms);
      Scan();
    }
  });
  FindCamera();
  m_library.Release();
  EXPECT_EQ(CountSockets(), m_socketsWithoutScanner);
}

TEST_F(Discovery, AnUnloadEndsARunningScan) {
  FindCamera(kScanForever);
  m_library.Unload();
  EXPECT_FALSE(CLibrary::IsMapped());
  EXPECT_EQ(CountSockets(), m_socketsWithoutScanner);
}

}  // namespace
}  // namespace karu::test
