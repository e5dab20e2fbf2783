#include "session/connection.h"

namespace karu {
namespace {

constexpr uint32_t kSendTimeoutMs = 5000;
constexpr uint32_t kSendTries = 5;

}  // namespace

IoResult CConnection::Connect(const std::string& address, uint32_t port, uint32_t timeoutMs) {
  const std::optional<Ipv4Address> peer = ParseAddress(address);
  if (!peer) return {IoStatus::kFailed};
  return m_socket.Connect({*peer, static_cast<uint16_t>(port)}, timeoutMs, *m_stop);
}

IoResult CConnection::Send(ByteSpan packet) {
  // Started before the lock is taken, so that the waits of queued senders do not add up.
  const CDeadline deadline(kSendTries * kSendTimeoutMs);
  const CScopedLock lock(m_sendLock);
  const IoResult result = m_socket.Send(packet, deadline.RemainingMs(), *m_stop);
  if (result.status != IoStatus::kDone && result.size > 0) m_socket.Abort();
  return result;
}

}  // namespace karu
