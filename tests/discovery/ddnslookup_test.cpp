#include "discovery/ddnslookup.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "discovery/ddnsclient.h"
#include "tests/support/process.h"
#include "tests/support/simulateddirectory.h"

namespace karu::test {
namespace {

using Answer = DirectoryAnswer;

constexpr const char* kUnknownIDLine =
    "[KARU] DDNS Server connect Success, but DDNS ID in not valid!\r\n";

std::string Describe(const std::optional<DdnsLocation>& found) {
  if (!found) return "nothing";
  return found->address + " " + std::to_string(found->port) + " " + std::to_string(found->webPort);
}

/// A lookup on a thread of its own, as a session runs it.
class CRunningLookup {
 public:
  explicit CRunningLookup(const char* id)
      : m_found(std::async(std::launch::async,
                           [this, id] { return Describe(CDdnsLookup().Find(id, m_stop)); })) {}
  ~CRunningLookup() { m_stop.Set(); }

  std::string Result() { return m_found.get(); }

  /// The limit is well below the shortest time-out that a lookup could be waiting for.
  void ExpectStopsAtOnce() {
    m_stop.Set();
    EXPECT_EQ(m_found.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(Result(), "nothing");
  }

 private:
  CEvent m_stop;
  std::future<std::string> m_found;
};

/// A port at which a connect hangs, because its backlog is full.
std::vector<CTestSocket> Choke(uint16_t port) {
  std::vector<CTestSocket> sockets;
  sockets.push_back(CTestSocket::Listen("127.0.0.1", port, 1));
  while (sockets.back().IsOpen() && sockets.size() < 20) {
    sockets.push_back(CTestSocket::Connect("127.0.0.1", port, 500ms));
  }
  return sockets;
}

class DdnsLookup : public testing::Test {
 protected:
  void TearDown() override { CDdnsClient::ReleaseInstance(); }

  std::string Find(std::string_view id = "shop") { return Describe(m_lookup.Find(id, m_stop)); }

  CLogCapture m_log;
  CEvent m_stop;
  CDdnsLookup m_lookup;
};

TEST_F(DdnsLookup, TriesEachServiceAsOftenAsItsAnswersDeserve) {
  const Answer found = Answer::At("127.0.0.9", 4520, 81);
  const Answer hangUp;
  const struct {
    std::vector<Answer> first, second;
    size_t firstTries, secondTries;
    const char* location;
  } cases[] = {
      {{found}, {found}, 1, 0, "127.0.0.9 4520 81"},
      {{Answer::UnknownID()}, {hangUp, found}, 1, 2, "127.0.0.9 4520 81"},
      {{hangUp, Answer::UnknownID()}, {Answer::UnknownID()}, 2, 1, "nothing"},
      {{Answer::At("127.0.0.9", 0)}, {hangUp}, 10, 10, "nothing"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    const CSimulatedDirectory first(kDirectoryMode0, row.first);
    const CSimulatedDirectory second(kDirectoryMode1, row.second);
    const std::string request = "DIRGETSVRINFO QVDP/0.3\r\nID: shop\r\n\r\n";
    EXPECT_EQ(Find(), row.location);
    EXPECT_EQ(first.Requests(), std::vector(row.firstTries, request));
    EXPECT_EQ(second.Requests(), std::vector(row.secondTries, request));
  }
  EXPECT_EQ(m_log.Count(kUnknownIDLine), 3U);
}

TEST_F(DdnsLookup, ARefusingServiceGetsTenTriesWithTheirPauses) {
  const CSimulatedDirectory second(kDirectoryMode1, {Answer::At("127.0.0.9", 4520)});
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Find(), "127.0.0.9 4520 80");
  EXPECT_GE(MsBetween(start), 900);
  EXPECT_EQ(m_log.Text(), "");
}

TEST_F(DdnsLookup, AnUnreachableServiceGetsThreeTries) {
  const std::vector<CTestSocket> first = Choke(kDirectoryMode0);
  const CSimulatedDirectory second(kDirectoryMode1, {Answer::At("127.0.0.9", 4520)});
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Find(), "127.0.0.9 4520 80");
  EXPECT_GE(MsBetween(start), 9000);
  EXPECT_EQ(m_log.Count("[KARU] WSA Connect Timeout in DDNS!\r\n"), 3U);
}

TEST_F(DdnsLookup, AnUnfinishedLineIsWaitedForWhileTheAnswerCanGrow) {
  const std::string head = "QVDP/0.3 200 OK\r\nIP: 127.0.0.9\r\n";
  const std::string filler = "X: " + std::string(75, 'x') + "\r\n";
  ASSERT_EQ((head + filler + "STREAM_PORT: 45").size(), 127U);
  const struct {
    const char* what;
    Answer answer;
    const char* location;
  } cases[] = {
      {"pieces",
       {{"QVDP/0.3 2", "00 OK\r\nIP: 127.0.0.9\r\nSTREAM_PORT: 45", "20\r\nWEB_PORT: 8", "1\r\n"},
        true},
       "127.0.0.9 4520 81"},
      {"ended by the close", {{head + "STREAM_PORT: 4520"}}, "127.0.0.9 4520 0"},
      {"ended by the time-out",
       {{head + "STREAM_PORT: 4520\r\nWEB_PORT: 81"}, true},
       "127.0.0.9 4520 81"},
      // What has come by then is the answer, as far as it goes.
      {"cut by the size", {{head + filler + "STREAM_PORT: 4520\r\n"}}, "127.0.0.9 45 0"},
      {"cut by the time-out", {{head + "STREAM_PORT: 45"}, true}, "127.0.0.9 45 0"},
  };
  const CSimulatedDirectory second(kDirectoryMode1, {Answer::UnknownID()});
  for (const auto& row : cases) {
    const CSimulatedDirectory first(kDirectoryMode0, {row.answer, Answer::UnknownID()});
    EXPECT_EQ(Describe(CDdnsLookup().Find("shop", m_stop)), row.location) << row.what;
  }
}

TEST_F(DdnsLookup, EarlierAnswersFillTheGapsOfLaterOnes) {
  const CSimulatedDirectory directory(kDirectoryMode0,
                                      {Answer::At("127.0.0.9", 0, 81),
                                       {{"QVDP/0.3 200 OK\r\nSTREAM_PORT: 4520\r\n"}},
                                       {{"QVDP/0.3 200 OK\r\nIP: 127.0.0.8\r\n"}}});
  EXPECT_EQ(Find(), "127.0.0.9 4520 81");
  EXPECT_EQ(Find(), "127.0.0.8 4520 81");
}

TEST_F(DdnsLookup, AnIdWithAControlCharacterIsUnknownWithoutAConnection) {
  const CSimulatedDirectory first(kDirectoryMode0, {Answer::At("127.0.0.9", 4520)});
  EXPECT_EQ(Find("a\r\nID: b"), "nothing");
  EXPECT_TRUE(first.Requests().empty());
  EXPECT_EQ(m_log.Count(kUnknownIDLine), 2U);
}

TEST_F(DdnsLookup, ABadAnswerIsLoggedAsItCame) {
  const CSimulatedDirectory directory(kDirectoryMode0,
                                      {{{"500 %s%s%n\r\n"}}, Answer::At("127.0.0.9", 4520)});
  EXPECT_EQ(Find(), "127.0.0.9 4520 80");
  EXPECT_EQ(m_log.Text(),
            "[KARU] DDNS Server connect Success, but Response Error ->\r\n500 %s%s%n\r\n");
}

TEST_F(DdnsLookup, QueriesTakeTurnsAcrossAReleaseAndStopWhereverTheyWait) {
  const CSimulatedDirectory directory(kDirectoryMode0,
                                      {Answer::Silence(), Answer::At("127.0.0.9", 4520)});
  CRunningLookup receiving("first");
  directory.WaitForRequests(1);
  CDdnsClient::ReleaseInstance();

  CRunningLookup impatient("second");
  CRunningLookup patient("third");
  std::this_thread::sleep_for(300ms);
  impatient.ExpectStopsAtOnce();
  EXPECT_EQ(directory.Requests().size(), 1U);

  receiving.ExpectStopsAtOnce();
  EXPECT_EQ(patient.Result(), "127.0.0.9 4520 80");
  EXPECT_EQ(directory.Requests().size(), 2U);
}

TEST_F(DdnsLookup, AHangingConnectStops) {
  const std::vector<CTestSocket> first = Choke(kDirectoryMode0);
  CRunningLookup connecting("shop");
  std::this_thread::sleep_for(300ms);
  connecting.ExpectStopsAtOnce();
  EXPECT_EQ(m_log.Text(), "");
}

}  // namespace
}  // namespace karu::test
