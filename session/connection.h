#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/lock.h"
#include "platform/socket.h"
#include "platform/taskthread.h"
#include "wire/bytes.h"

namespace karu {

constexpr uint32_t kReceiveTimeoutMs = 5000;
constexpr uint32_t kReconnectPauseMs = 5000;

/// One TCP connection to a device. The task that made it connects and receives; any thread that
/// holds it may send. Stopping that task ends every wait, and the last holder closes the socket.
class CConnection {
 public:
  explicit CConnection(CTaskThread::StopSignal stop) : m_stop(std::move(stop)) {}

  CTcpSocket& Socket() { return m_socket; }
  bool IsStopped() const { return m_stop->IsSet(); }

  /// From any thread. Ends every wait, and the device sees the connection close.
  void Abort() { m_socket.Abort(); }

  /// An address that is no dotted text fails.
  IoResult Connect(const std::string& address, uint32_t port, uint32_t timeoutMs);

  IoResult Receive(std::span<uint8_t> buffer, uint32_t timeoutMs) {
    return m_socket.Receive(buffer, timeoutMs, *m_stop);
  }

  /// Sends one packet, unmixed with those of other threads. One that stays half sent ends the
  /// connection, because the device could not find the start of the next.
  IoResult Send(ByteSpan packet);

 private:
  const CTaskThread::StopSignal m_stop;
  CTcpSocket m_socket;
  CLock m_sendLock;
};

}  // namespace karu
