#include "discovery/ddnsclient.h"

#include <array>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/log.h"

namespace karu {
namespace {

constexpr uint16_t kPortOfMode0 = 7026;
constexpr uint16_t kPortOfOtherModes = 7016;
constexpr uint32_t kConnectTimeoutMs = 3000;
constexpr uint32_t kSendTimeoutMs = 5000;
constexpr uint32_t kAnswerTimeoutMs = 5000;

/// A place in the line of queries. A lock would not do, because the wait for it cannot be stopped.
/// The line is not the client's, because a query can outlast the release of its client.
class CTurn {
 public:
  CTurn() {
    const CScopedLock lock(s_lock);
    LinkTo(nullptr) = this;
    s_first->m_isFirst.Set();
  }

  ~CTurn() {
    const CScopedLock lock(s_lock);
    LinkTo(this) = m_next;
    if (s_first != nullptr) s_first->m_isFirst.Set();
  }

  CTurn(const CTurn&) = delete;
  CTurn& operator=(const CTurn&) = delete;

  /// False when stopped.
  bool Wait(const CEvent& stop) const {
    return m_isFirst.WaitUnless(stop, kForever) && !stop.IsSet();
  }

 private:
  static CTurn*& LinkTo(const CTurn* turn) {
    CTurn** link = &s_first;
    while (*link != turn) link = &(*link)->m_next;
    return *link;
  }

  static inline constinit CLock s_lock;  ///< Guards s_first and every m_next.
  static inline constinit CTurn* s_first = nullptr;
  CTurn* m_next = nullptr;
  CEvent m_isFirst;
};

struct FailureText {
  DdnsResult result;
  const char* text;
};

constexpr FailureText kFailureTexts[] = {
    {DdnsResult::kUnknownID, "[KARU] DDNS Server connect Success, but DDNS ID in not valid!\r\n"},
    {DdnsResult::kBadAnswer, "[KARU] DDNS Server connect Success, but Response Error ->\r\n"},
    {DdnsResult::kNoEvent, "[KARU] WSA Invalid Event in DDNS!\r\n"},
    {DdnsResult::kEventNotBound, "[KARU] WSA Invalid Event2 in DDNS!\r\n"},
    {DdnsResult::kConnectFailed, "[KARU Error] Control Socket Connect Error in DDNS!\r\n"},
    {DdnsResult::kConnectTimedOut, "[KARU] WSA Connect Timeout in DDNS!\r\n"},
};

DdnsResult Logged(DdnsResult result) {
  for (const FailureText& row : kFailureTexts) {
    if (row.result == result) Log("%s", row.text);
  }
  return result;
}

/// The failure, if there is one. A refusal is none yet: it fails the send.
std::optional<DdnsResult> Connect(CTcpSocket& socket, uint16_t port, const CEvent& stop) {
  const std::optional<Ipv4Address> server = LookUpHost(KARU_DDNS_SERVER);
  if (!server) return DdnsResult::kNoServerAddress;

  switch (socket.Open()) {
    case OpenStatus::kOpened: break;
    case OpenStatus::kNoSocket: return DdnsResult::kNoSocket;
    case OpenStatus::kNoEvent: return DdnsResult::kNoEvent;
    case OpenStatus::kEventNotBound: return DdnsResult::kEventNotBound;
  }
  switch (socket.Connect({*server, port}, kConnectTimeoutMs, stop).status) {
    case IoStatus::kDone: return std::nullopt;
    case IoStatus::kStopped: return DdnsResult::kStopped;
    case IoStatus::kTimedOut: return DdnsResult::kConnectTimedOut;
    default: return DdnsResult::kConnectFailed;
  }
}

DdnsResult ReceiveAnswer(CTcpSocket& socket, DdnsAnswer& answer, const CEvent& stop) {
  const CDeadline deadline(kAnswerTimeoutMs);
  std::array<uint8_t, kMaxDdnsAnswer> buffer{};
  std::string text;
  // A line that has not ended may be a port on its way, "45" of "4520". It is waited for until the
  // answer fills its room, the directory closes the connection, or the time is up.
  bool isOver = false;
  while (!isOver && text.size() < buffer.size()) {
    const auto room = std::span(buffer).subspan(text.size());
    const IoResult received = socket.Receive(room, deadline.RemainingMs(), stop);
    if (received.status == IoStatus::kStopped) return DdnsResult::kStopped;
    if (received.status == IoStatus::kTimedOut || received.status == IoStatus::kFailed) break;
    for (const uint8_t byte : room.first(received.size)) text += static_cast<char>(byte);
    isOver = received.status == IoStatus::kClosed || IsDdnsAnswerComplete(text);
  }
  if (text.empty()) return DdnsResult::kNoAnswer;

  const DdnsResult result = Logged(ParseDdnsAnswer(text, answer));
  if (result == DdnsResult::kBadAnswer) Log("%s", text.c_str());
  return result;
}

DdnsResult Query(uint16_t port, const Bytes& request, DdnsAnswer& answer, const CEvent& stop) {
  const CTurn turn;
  if (!turn.Wait(stop)) return DdnsResult::kStopped;

  CTcpSocket socket;
  if (const std::optional<DdnsResult> failure = Connect(socket, port, stop)) {
    return Logged(*failure);
  }
  switch (socket.Send(request, kSendTimeoutMs, stop).status) {
    case IoStatus::kDone: return ReceiveAnswer(socket, answer, stop);
    case IoStatus::kStopped: return DdnsResult::kStopped;
    case IoStatus::kTimedOut:
      Log("[GetIPfromOmbrixDDNS] Can't Send, Retry!\r\n");
      return DdnsResult::kNotSent;
    default: return DdnsResult::kNotSent;
  }
}

}  // namespace

DdnsResult CDdnsClient::GetIPfromOmbrixDDNS(uint32_t mode, std::string_view ddnsID,
                                            DdnsAnswer& answer, const CEvent& stop) {
  if (!m_socketLibrary.IsStarted()) {
    ReleaseInstance();  // The next try makes a new client, whose start may succeed.
    return DdnsResult::kNoSocket;
  }
  try {
    const std::optional<std::string> request = BuildDdnsRequest(ddnsID);
    if (!request) return Logged(DdnsResult::kUnknownID);
    const uint16_t port = mode == 0 ? kPortOfMode0 : kPortOfOtherModes;
    return Query(port, Bytes(request->begin(), request->end()), answer, stop);
  } catch (const std::bad_alloc&) {
    return Logged(DdnsResult::kNoEvent);
  }
}

}  // namespace karu
