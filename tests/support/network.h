// Sockets for the far side of a test, on POSIX and on Windows. Addresses are dotted IPv4 texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/wait.h"

namespace karu::test {

struct Datagram {
  Bytes bytes;
  std::string address;  ///< Of the sender.
  uint16_t port = 0;
};

/// Owns one socket. One thread may send while another receives. A socket that cannot be made or
/// bound throws std::runtime_error.
class CTestSocket {
 public:
  CTestSocket() = default;
  CTestSocket(CTestSocket&& other) noexcept;
  CTestSocket& operator=(CTestSocket&& other) noexcept;
  ~CTestSocket();

  static CTestSocket Listen(const std::string& address, uint16_t port, int backlog = 512);

  /// Not open when the connection is refused or not made in time.
  static CTestSocket Connect(const std::string& address, uint16_t port, Duration limit = kPatience);

  /// May broadcast, and shares its port. Only one bound to "0.0.0.0" hears broadcasts.
  static CTestSocket BindUdp(const std::string& address, uint16_t port = 0);

  /// The positions of the sockets that have something to receive or accept, or have been closed by
  /// their peer; empty after `limit`.
  static std::vector<size_t> WaitReadable(std::span<const CTestSocket* const> sockets,
                                          Duration limit);

  bool IsOpen() const { return m_handle != kNone; }
  uint16_t LocalPort() const;

  /// Not open when nobody came in time.
  CTestSocket Accept(Duration limit = kPatience) const;

  /// What the system takes within `limit`; nothing when the connection has ended.
  std::optional<size_t> SendSome(ByteSpan bytes, Duration limit) const;

  /// False when the connection has ended or the peer has not read for kPatience.
  bool Send(ByteSpan bytes) const;

  /// The number of bytes, 0 when none came in time; nothing when the connection has ended.
  std::optional<size_t> Receive(std::span<uint8_t> buffer, Duration limit = kPatience) const;

  /// The bare system call for measurements: waits without a limit; 0 at the end of the connection.
  /// The socket stays blocking.
  size_t ReceiveBlocking(std::span<uint8_t> buffer);

  void SendTo(const std::string& address, uint16_t port, ByteSpan bytes) const;
  std::optional<Datagram> ReceiveFrom(Duration limit = kPatience) const;

  /// Makes the peer see a reset, instead of an orderly end, when this socket is destroyed.
  void ResetOnClose() const;

 private:
  static constexpr intptr_t kNone = -1;

  explicit CTestSocket(intptr_t handle);
  bool Await(short events, Duration limit) const;

  intptr_t m_handle = kNone;
  bool m_blocking = false;
};

/// Whether a handle of this process is a socket.
bool IsSocket(intptr_t handle);

}  // namespace karu::test
