#include "platform/socket.h"

namespace karu {

IoResult CTcpSocket::Connect(Endpoint peer, uint32_t timeoutMs, const CEvent& stop) {
  const CDeadline deadline(timeoutMs);
  std::optional<IoResult> result = StartConnect(peer);
  while (!result) {
    if (stop.IsSet()) return {IoStatus::kStopped};
    if (deadline.HasPassed()) return {IoStatus::kTimedOut};
    result = FinishConnect(deadline.RemainingMs(), stop);
  }
  m_connectError = result->error;
  return *result;
}

IoResult CTcpSocket::Send(ByteSpan bytes, uint32_t timeoutMs, const CEvent& stop) {
  if (m_connectError != 0) return {IoStatus::kFailed, 0, m_connectError};
  const CDeadline deadline(timeoutMs);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const IoResult step =
        Await(Readiness::kWritable, deadline, stop, [&] { return TrySend(bytes.subspan(sent)); });
    if (step.status != IoStatus::kDone) return {step.status, sent, step.error};
    sent += step.size;
  }
  return {IoStatus::kDone, sent};
}

IoResult CTcpSocket::Receive(std::span<uint8_t> buffer, uint32_t timeoutMs, const CEvent& stop) {
  return Await(Readiness::kReadable, CDeadline(timeoutMs), stop,
               [&] { return m_aborted ? IoResult{IoStatus::kClosed} : TryReceive(buffer); });
}

void CTcpSocket::Abort() {
  m_aborted = true;
  Shutdown();
}

IoResult CUdpSocket::ReceiveFrom(std::span<uint8_t> buffer, Ipv4Address& sender, uint32_t timeoutMs,
                                 const CEvent& stop) {
  return Await(Readiness::kReadable, CDeadline(timeoutMs), stop,
               [&] { return TryReceiveFrom(buffer, sender); });
}

}  // namespace karu
