// IPv4 sockets. Every wait has a time-out and ends at once when its stop event is set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/event.h"
#include "wire/bytes.h"

namespace karu {

/// One start of the system's socket library, ended again on destruction.
class CSocketLibrary {
 public:
  CSocketLibrary();
  ~CSocketLibrary();
  CSocketLibrary(const CSocketLibrary&) = delete;
  CSocketLibrary& operator=(const CSocketLibrary&) = delete;

  bool IsStarted() const { return m_started; }

 private:
  bool m_started = false;
};

/// The system's dotted-address conversion, for which 255.255.255.255 is no address.
std::optional<Ipv4Address> ParseAddress(const std::string& text);

/// The first address of a host name. Blocks, and cannot be stopped.
std::optional<Ipv4Address> LookUpHost(const std::string& name);

struct Endpoint {
  Ipv4Address address;
  uint16_t port;
};

enum class IoStatus : uint8_t {
  kDone,
  kTimedOut,
  kStopped,
  kClosed,  ///< The peer closed the connection, or it was aborted at this end.
  kFailed,
};

struct IoResult {
  IoStatus status;
  size_t size = 0;  ///< Bytes moved. A send that did not finish may still have moved some.
  int error = 0;    ///< The system's code.
};

enum class OpenStatus : uint8_t { kOpened, kNoSocket, kNoEvent, kEventNotBound };

/// What a TCP and a UDP socket share. The owner destroys it only when no thread can still use it.
class CSocket {
 public:
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

 protected:
  enum class Protocol : uint8_t { kTcp, kUdp };
  enum class Readiness : uint8_t { kReadable, kWritable };

  static constexpr intptr_t kNone = -1;

  CSocket() = default;
  ~CSocket();

  /// Makes a socket that never blocks. One that has no event (kNoEvent, kEventNotBound) works
  /// all the same, but notices its stop signal only between short waits.
  OpenStatus Create(Protocol protocol);

  /// May return early.
  void WaitUntil(Readiness readiness, uint32_t timeoutMs, const CEvent& stop);

  /// Repeats `attempt`, which gives nothing while it would block, until it has a result.
  template <class Attempt>
  IoResult Await(Readiness readiness, const CDeadline& deadline, const CEvent& stop,
                 Attempt attempt) {
    while (!stop.IsSet()) {
      if (const std::optional<IoResult> result = attempt()) return *result;
      const uint32_t remainingMs = deadline.RemainingMs();
      if (remainingMs == 0) return {IoStatus::kTimedOut};
      WaitUntil(readiness, remainingMs, stop);
    }
    return {IoStatus::kStopped};
  }

  intptr_t m_socket = kNone;
  intptr_t m_event = kNone;  ///< Only where the system reports readiness through one it has made.
};

/// One thread opens, connects and receives; one other thread at a time may send meanwhile.
class CTcpSocket : private CSocket {
 public:
  /// The socket works after kNoEvent and kEventNotBound too.
  OpenStatus Open() { return Create(Protocol::kTcp); }

  /// kFailed only when the attempt could not even start. An attempt that the peer refuses is kDone
  /// with an error, and every send then fails with that error.
  IoResult Connect(Endpoint peer, uint32_t timeoutMs, const CEvent& stop);

  void SetReceiveBufferSize(int bytes);

  /// Sends all the bytes, waiting for room as needed.
  IoResult Send(ByteSpan bytes, uint32_t timeoutMs, const CEvent& stop);

  /// Receives at least one byte.
  IoResult Receive(std::span<uint8_t> buffer, uint32_t timeoutMs, const CEvent& stop);

  /// How many bytes have arrived and not been received yet.
  size_t Available() const;

  /// Ends the connection, from any thread. A receive, also one that is waiting, gives kClosed.
  void Abort();

 private:
  // Single attempts, which give nothing while the socket is not ready.
  std::optional<IoResult> StartConnect(Endpoint peer);
  std::optional<IoResult> FinishConnect(uint32_t timeoutMs, const CEvent& stop);
  std::optional<IoResult> TrySend(ByteSpan bytes);
  std::optional<IoResult> TryReceive(std::span<uint8_t> buffer);
  void Shutdown();

  int m_connectError = 0;
  std::atomic<bool> m_aborted = false;
};

/// One thread receives; others may send meanwhile.
class CUdpSocket : private CSocket {
 public:
  /// Binds to `port` on every interface, sharing it with other programs, and allows broadcasts.
  bool Open(uint16_t port);

  /// True when the datagram went out whole.
  bool SendTo(Endpoint peer, ByteSpan datagram);

  /// A datagram that is longer than the buffer is cut to it.
  IoResult ReceiveFrom(std::span<uint8_t> buffer, Ipv4Address& sender, uint32_t timeoutMs,
                       const CEvent& stop);

 private:
  std::optional<IoResult> TryReceiveFrom(std::span<uint8_t> buffer, Ipv4Address& sender);
};

}  // namespace karu
