// Hosts that do everything at once, also from inside sink calls, to devices that keep failing.
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

// Races random host commands against two simulated recorders that drop connections and send data
// nobody asked for. Host threads and a hook inside the sink calls both go through DoSomething,
// while one more thread for each device runs Misbehave. CRestlessHost notes when it closed which
// media ids, and the host records its sink calls as they come. Once the threads are joined and the
// devices removed, the test compares the two: no second answer to a request, no video after a
// close, and no more threads or sockets than before.
constexpr int kHostThreads = 4;
constexpr Duration kRaceLength = 8s;
constexpr Duration kLongestRace = 150s;   // For a machine too slow to get anywhere in kRaceLength.
constexpr uint32_t kMaxCommands = 15000;  // For each device, so that no request id comes twice.
constexpr size_t kEnoughPictures = 200;
constexpr uint32_t kSomeTime = 1300000000;

// Few, so that the threads meet, and from both ends of the table.
constexpr std::array kChannels = {1, 2, 7, 64};

class CDice {
 public:
  uint32_t Below(uint32_t limit) {
    const std::lock_guard lock(m_mutex);
    // The engine changes with each draw, so the lock covers all of it. Both bounds are inclusive:
    // Below(7) gives 0 to 6. The limit must be at least 1, as 0 - 1 would wrap to 4294967295.
    return std::uniform_int_distribution<uint32_t>(0, limit - 1)(m_engine);
  }
  bool OneIn(uint32_t count) { return Below(count) == 0; }

 private:
  std::mutex m_mutex;
  std::mt19937 m_engine{std::random_device{}()};
};

/// Gives a device random commands, from any thread, and notes which streams it has closed.
class CRestlessHost {
 public:
  CRestlessHost(CHostDevice device, const qavDeviceInfo& info, uint32_t firstMediaID)
      : m_device(device), m_info(info), m_lastMediaID(firstMediaID) {
    m_device.Connect(m_info);
  }

  // One roll of 0 to 999 picks the command, each bound ending a range that starts at the bound
  // before: 300 to 379, for example, closes a live stream, which is 8 in 100. Only 997 to 999
  // touch the device connection itself.
  void DoSomething() {
    if (++m_commands > kMaxCommands) return;
    const int channel = kChannels.at(m_dice.Below(kChannels.size()));
    const uint32_t roll = m_dice.Below(1000);
    if (roll < 300) return Open(STREAM_LIVE, channel);
    if (roll < 380) return Close(STREAM_LIVE, channel);
    if (roll < 480) return Open(STREAM_SEARCH, channel);
    if (roll < 540) return Close(STREAM_SEARCH, channel);
    if (roll < 580) return Open(STREAM_BACKUP, 1);
    if (roll < 600) return Close(STREAM_BACKUP, 1);
    if (roll < 800) return Steer(channel);
    if (roll < 997) return Search(channel);
    constexpr std::array kUpsets = {QAV_CMD_DEVICE_CONNECT, QAV_CMD_DEVICE_RECONNECT,
                                    QAV_CMD_DEVICE_DISCONNECT};
    m_device.Start(kUpsets.at(m_dice.Below(kUpsets.size())), m_info);
  }

  void Remove() { m_device->Remove(); }

  /// By media id.
  const std::map<uint32_t, Clock::time_point>& CloseTimes() const { return m_closeTimes; }

 private:
  // Notes the media id as open only if Start accepted it. The lock is taken after Start, since a
  // sink call may run DoSomething and need m_mutex while Start is still under way.
  void Open(MediaStreamKind kind, int channel) {
    const uint32_t mediaID = ++m_lastMediaID;
    const uint32_t status =
        m_device
            .Start(QAV_CMD_MEDIA_REQUEST,
                   OpenRequest(kind, channel, mediaID, kSomeTime, kSomeTime + 60))
            .status;
    // The order matters: IsTimeToReconnect stamps the time when it says yes, so it is asked only
    // when a reconnect would follow.
    if (status == QAV_ERR_DISCARDED && IsTimeToReconnect()) {
      m_device.Start(QAV_CMD_DEVICE_RECONNECT, m_info);
    }
    const std::lock_guard lock(m_mutex);
    if (status == QAV_OK) m_opened[{kind, channel}].push_back(mediaID);
  }

  /// Whichever of the channel's media ids is streaming, the close ends it.
  void Close(MediaStreamKind kind, int channel) {
    // A copy, as the lock must not be held during Start. An id that is opened meanwhile is missing
    // from it and stays in m_opened, since it is not certain that this close ended it.
    std::vector<uint32_t> opened;
    {
      const std::lock_guard lock(m_mutex);
      opened = m_opened[{kind, channel}];
    }
    const uint32_t mediaID = opened.empty() ? 1 : opened.front();
    const Command close =
        m_device.Start(QAV_CMD_MEDIA_REQUEST, CloseRequest(kind, channel, mediaID));
    if (close.status != QAV_OK) return;
    const std::lock_guard lock(m_mutex);
    for (const uint32_t id : opened) {
      // The time is taken after Start has returned, so pictures delivered during the close still
      // count as early enough. When two threads close the same ids, emplace keeps the time noted
      // first.
      m_closeTimes.emplace(id, Clock::now());
      std::erase(m_opened[{kind, channel}], id);
    }
  }

  void Steer(int channel) {
    const ucObjectID id = ChannelID(channel);
    switch (m_dice.Below(7)) {
      case 0:
        m_device.Start(QAV_CMD_PTZ_CAMERA_CONTROL, PtzControlBlock{id, 0, m_dice.Below(20), 50});
        break;
      case 1: m_device.Start(QAV_CMD_CAMERA_MENU, CameraMenuBlock{id, 0, 1}); break;
      case 2: m_device.Start(QAV_CMD_HPTZ_MOVE + m_dice.Below(4), HptzBlock{id, 0, 0, 3}); break;
      case 3: m_device.Start(QAV_CMD_PTZ_GET_POS, PositionBlock{id}); break;
      case 4: m_device.Start(QAV_CMD_ZOOM_1X_CONTROL, id); break;
      case 5: m_device.Start(QAV_CMD_DEVICE_TALK, TalkBlock{m_dice.Below(2), id}); break;
      default: m_device.SendAudio(Bytes(320)); break;
    }
  }

  void Search(int channel) {
    const uint32_t roll = m_dice.Below(100);
    if (roll < 30) {
      const uint8_t operation = m_dice.OneIn(4) ? AUTHORITY_RELEASE : AUTHORITY_GET;
      m_device.Start(QAV_CMD_AUTHORITY, AuthorityBlock{1, operation});
    } else if (roll < 60) {
      m_device.Start(QAV_CMD_SEARCH_CONTROL, SearchControlBlock{SEARCH_SEEK, 1, kSomeTime});
    } else if (roll < 90) {
      const SearchDateRequest day{0, kSomeTime, kSomeTime + 86399, 0, 1, {ChannelID(channel)}};
      m_device.Start(m_dice.OneIn(2) ? QAV_CMD_SEARCH_CALENDAR : QAV_CMD_SEARCH_DAY, day);
    } else {
      m_device.Start(QAV_CMD_OBJECT_LIST);
    }
  }

  /// Not while the last reconnect may still be logging in.
  bool IsTimeToReconnect() {
    // Test and stamp share one lock, or two threads could both find the time ripe and reconnect.
    const std::lock_guard lock(m_mutex);
    if (Clock::now() - m_lastReconnect < 700ms) return false;
    m_lastReconnect = Clock::now();
    return true;
  }

  const CHostDevice m_device;
  const qavDeviceInfo m_info;
  CDice m_dice;
  std::atomic<uint32_t> m_commands = 0;
  std::atomic<uint32_t> m_lastMediaID;

  std::mutex m_mutex;  // Guards what follows.
  std::map<std::pair<MediaStreamKind, int>, std::vector<uint32_t>> m_opened;
  std::map<uint32_t, Clock::time_point> m_closeTimes;
  Clock::time_point m_lastReconnect;
};

/// Sends something on every connection that is up, and now and then drops one.
void Misbehave(CSimulatedDevice& device, CDice& dice) {
  for (CConnection* connection : device.Connections()) {
    if (!connection->IsOpen()) continue;
    const Role role = connection->GetRole();
    // The host counts channels from 1, the frames and events from 0: 64 becomes 63.
    const auto anyChannel = static_cast<uint8_t>(kChannels.at(dice.Below(kChannels.size())) - 1);
    if (dice.OneIn(400)) {
      dice.OneIn(2) ? connection->Close() : connection->Reset();
    } else if (connection->GetPort() == Port::kMedia) {
      const auto own = static_cast<uint8_t>(connection->Channel());
      connection->SendFrame(
          {.channel = role == Role::kSearch ? anyChannel : own, .data = Bytes(100)});
    } else if (role == Role::kEvents && dice.OneIn(5)) {
      const auto state = static_cast<uint8_t>(1 + dice.Below(2));
      connection->SendEvent(
          {.type = DeviceEvent::kVideoLoss, .state = state, .channel = anyChannel});
    } else if (role == Role::kBackup && dice.OneIn(20)) {
      constexpr uint8_t kBackupEnd = 0x84;
      connection->Reply(kBackupEnd);
    }
  }
}

using Race = PluginTest;

TEST_F(Race, NothingHangsIsAnsweredTwiceOutlivesItsCloseOrIsLeftBehind) {
  SCOPED_TRACE("On Windows, GoogleTest starts a thread of its own for the first trace.");
  CSimulatedDevice& dvr = Simulate({.objects = {.model = kDvr}, .port = 5000});
  CSimulatedDevice& nvr = Simulate({.objects = {.model = kNvr}, .port = 5002});
  const size_t threadsBefore = CountThreads();
  const size_t socketsBefore = CountSockets();

  // Built in place, as its mutexes keep a host from being copied or moved. With at most 15000 ids
  // each, the hosts use 100001 to 115000 and 200001 to 215000, so a media id belongs to one host
  // only.
  std::array<CRestlessHost, 2> hosts = {
      CRestlessHost({m_library, m_host, 1}, dvr.Info(true), 100'000),
      CRestlessHost({m_library, m_host, 2}, nvr.Info(true), 200'000)};
  CDice dice;
  const auto doSomething = [&] { hosts.at(dice.Below(hosts.size())).DoSomething(); };

  std::atomic<size_t> pictures = 0;
  const Clock::time_point start = Clock::now();
  const auto goesOn = [&] {
    // Worked out anew at each call: with 200 pictures after 5 seconds the race ends at 8, with the
    // 200th after 20 seconds it ends then, and without it at 150.
    return Clock::now() - start < (pictures < kEnoughPictures ? kLongestRace : kRaceLength);
  };
  {
    // Rare enough for the commands that a command causes to die out.
    const auto hook = m_host.Inside({}, [&](const Record& record) {
      if (!record.payload.empty()) ++pictures;
      // goesOn keeps late sink calls from starting more once time is up. At one in four, a command
      // that leads to three sink calls starts 0.75 more on average.
      if (goesOn() && dice.OneIn(4)) doSomething();
    });
    std::vector<std::jthread> threads;
    const auto repeat = [&](auto action) {
      threads.emplace_back([&goesOn, action] {
        for (; goesOn(); std::this_thread::sleep_for(10ms)) action();
      });
    };
    for (int i = 0; i < kHostThreads; ++i) repeat(doSomething);
    repeat([&] { Misbehave(dvr, dice); });
    repeat([&] { Misbehave(nvr, dice); });
    // Each jthread joins in its destructor. The loops do not look at the stop request but end
    // through goesOn, and the hook stays in place until all of them have ended.
    threads.clear();
  }
  // CloseTimes hands out the map without its lock, so it is read only after this, when the threads
  // are gone and the devices removed.
  for (CRestlessHost& host : hosts) host.Remove();

  EXPECT_GE(pictures, kEnoughPictures);
  std::set<uint32_t> answered;
  for (const Record& result : m_host.History(IsResult())) {
    EXPECT_TRUE(answered.insert(result.reqID).second) << "a second answer: " << result;
  }
  for (const Record& record : m_host.History()) {
    if (record.kind != Record::kVideo) continue;
    for (const CRestlessHost& host : hosts) {
      const auto closed = host.CloseTimes().find(record.mediaID);
      if (closed == host.CloseTimes().end()) continue;
      EXPECT_LE(record.time, closed->second) << "after its close: " << record;
    }
  }
  EXPECT_TRUE(Eventually([&] { return CountThreads() <= threadsBefore; })) << CountThreads();
  EXPECT_TRUE(Eventually([&] { return CountSockets() <= socketsBefore; })) << CountSockets();
}

}  // namespace
}  // namespace karu::test
