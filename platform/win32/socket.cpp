#include "platform/socket.h"

#include <winsock2.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/win32/handle.h"

namespace karu {
namespace {

constexpr WORD kVersion = MAKEWORD(2, 2);

SOCKET Native(intptr_t socket) { return static_cast<SOCKET>(socket); }

sockaddr ToSystem(Endpoint endpoint) {
  return std::bit_cast<sockaddr>(sockaddr_in{.sin_family = AF_INET,
                                             .sin_port = htons(endpoint.port),
                                             .sin_addr = std::bit_cast<in_addr>(endpoint.address)});
}

const char* Chars(ByteSpan bytes) { return reinterpret_cast<const char*>(bytes.data()); }
char* Chars(std::span<uint8_t> bytes) { return reinterpret_cast<char*>(bytes.data()); }

bool SetOption(intptr_t socket, int option, int value) {
  return setsockopt(Native(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                    sizeof(value)) == 0;
}

/// The outcome of a call that returns a byte count.
std::optional<IoResult> Outcome(int count) {
  if (count >= 0) return IoResult{IoStatus::kDone, static_cast<size_t>(count)};
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return std::nullopt;
  return IoResult{error == WSAECONNABORTED ? IoStatus::kClosed : IoStatus::kFailed, 0, error};
}

/// select cannot wait for a stop signal as well, so its waits are kept short, and the caller looks
/// at that signal between them. True when the socket is in one of the sets.
bool SelectBriefly(fd_set* readable, fd_set* writable, fd_set* failed, uint32_t timeoutMs) {
  constexpr uint32_t kSliceMs = 50;
  timeval slice{.tv_sec = 0, .tv_usec = static_cast<long>(std::min(timeoutMs, kSliceMs) * 1000)};
  return select(0, readable, writable, failed, &slice) > 0;
}

fd_set Only(intptr_t socket) { return fd_set{.fd_count = 1, .fd_array = {Native(socket)}}; }

/// Waits for the socket's event or for `stop`, and takes what has happened since the last time.
WSANETWORKEVENTS TakeEvents(intptr_t socket, intptr_t event, uint32_t timeoutMs,
                            const CEvent& stop) {
  const HANDLE events[] = {ToHandle(event), ToHandle(stop.Native())};
  WaitForMultipleObjects(2, events, FALSE, timeoutMs);
  WSANETWORKEVENTS happened{};
  WSAEnumNetworkEvents(Native(socket), ToHandle(event), &happened);
  return happened;
}

}  // namespace

CSocketLibrary::CSocketLibrary() {
  WSADATA granted{};
  if (WSAStartup(kVersion, &granted) != 0) return;
  m_started = granted.wVersion == kVersion;
  if (!m_started) WSACleanup();
}

CSocketLibrary::~CSocketLibrary() {
  if (m_started) WSACleanup();
}

std::optional<Ipv4Address> ParseAddress(const std::string& text) {
  // Some versions of the system read an empty text as 0.0.0.0.
  const unsigned long address = text.empty() ? INADDR_NONE : inet_addr(text.c_str());
  if (address == INADDR_NONE) return std::nullopt;
  return std::bit_cast<Ipv4Address>(address);
}

std::optional<Ipv4Address> LookUpHost(const std::string& name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this system keeps the result for each thread.
  const hostent* host = gethostbyname(name.c_str());
  if (host == nullptr || host->h_addr_list[0] == nullptr) return std::nullopt;
  Ipv4Address address{};
  std::memcpy(address.data(), host->h_addr_list[0], address.size());
  return address;
}

CSocket::~CSocket() {
  if (m_socket != kNone) closesocket(Native(m_socket));
  if (m_event != kNone) WSACloseEvent(ToHandle(m_event));
}

OpenStatus CSocket::Create(Protocol protocol) {
  const int type = protocol == Protocol::kTcp ? SOCK_STREAM : SOCK_DGRAM;
  m_socket = static_cast<intptr_t>(socket(AF_INET, type, 0));
  if (m_socket == kNone) return OpenStatus::kNoSocket;
  HANDLE event = WSACreateEvent();
  OpenStatus status = OpenStatus::kNoEvent;
  if (event != WSA_INVALID_EVENT) {
    if (WSAEventSelect(Native(m_socket), event, FD_CONNECT | FD_READ | FD_CLOSE) == 0) {
      m_event = FromHandle(event);
      return OpenStatus::kOpened;
    }
    WSACloseEvent(event);
    status = OpenStatus::kEventNotBound;
  }
  // Without an event the socket waits by select, and so that a wait can still be stopped, it must
  // not block in the calls themselves.
  u_long nonBlocking = 1;
  if (ioctlsocket(Native(m_socket), FIONBIO, &nonBlocking) == 0) return status;
  closesocket(Native(m_socket));
  m_socket = kNone;
  return OpenStatus::kNoSocket;
}

void CSocket::WaitUntil(Readiness readiness, uint32_t timeoutMs, const CEvent& stop) {
  if (readiness == Readiness::kReadable && m_event != kNone) {
    TakeEvents(m_socket, m_event, timeoutMs, stop);
    return;
  }
  // A socket has one event, and that is the receiver's. A sender, which waits only for a full
  // buffer, and a socket that has no event look at their stop signal between short waits instead.
  fd_set sockets = Only(m_socket);
  const bool readable = readiness == Readiness::kReadable;
  SelectBriefly(readable ? &sockets : nullptr, readable ? nullptr : &sockets, nullptr, timeoutMs);
}

std::optional<IoResult> CTcpSocket::StartConnect(Endpoint peer) {
  const sockaddr address = ToSystem(peer);
  std::optional<IoResult> result = Outcome(connect(Native(m_socket), &address, sizeof(address)));
  if (result && result->error == WSAECONNREFUSED) result->status = IoStatus::kDone;
  return result;
}

std::optional<IoResult> CTcpSocket::FinishConnect(uint32_t timeoutMs, const CEvent& stop) {
  if (m_event == kNone) {
    // The system tells of a connect that has failed as an exception on the socket.
    fd_set connected = Only(m_socket);
    fd_set failed = Only(m_socket);
    if (!SelectBriefly(nullptr, &connected, &failed, timeoutMs)) return std::nullopt;
    int error = 0;
    int size = sizeof(error);
    getsockopt(Native(m_socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    return IoResult{IoStatus::kDone, 0, error};
  }
  const WSANETWORKEVENTS happened = TakeEvents(m_socket, m_event, timeoutMs, stop);
  if ((happened.lNetworkEvents & FD_CONNECT) == 0) return std::nullopt;
  return IoResult{IoStatus::kDone, 0, happened.iErrorCode[FD_CONNECT_BIT]};
}

void CTcpSocket::SetReceiveBufferSize(int bytes) { SetOption(m_socket, SO_RCVBUF, bytes); }

std::optional<IoResult> CTcpSocket::TrySend(ByteSpan bytes) {
  return Outcome(send(Native(m_socket), Chars(bytes), std::ssize(bytes), 0));
}

std::optional<IoResult> CTcpSocket::TryReceive(std::span<uint8_t> buffer) {
  const int count = recv(Native(m_socket), Chars(buffer), std::ssize(buffer), 0);
  return count == 0 ? IoResult{IoStatus::kClosed} : Outcome(count);
}

size_t CTcpSocket::Available() const {
  u_long count = 0;
  return ioctlsocket(Native(m_socket), FIONREAD, &count) == 0 ? count : 0;
}

void CTcpSocket::Shutdown() {
  shutdown(Native(m_socket), SD_BOTH);
  // Unlike the peer's close, our own is no network event. Without an event, a receive sees the
  // abort after its current short wait.
  if (m_event != kNone) WSASetEvent(ToHandle(m_event));
}

bool CUdpSocket::Open(uint16_t port) {
  const sockaddr address = ToSystem({.address = {}, .port = port});
  return Create(Protocol::kUdp) == OpenStatus::kOpened && SetOption(m_socket, SO_REUSEADDR, 1) &&
         SetOption(m_socket, SO_BROADCAST, 1) &&
         bind(Native(m_socket), &address, sizeof(address)) == 0;
}

bool CUdpSocket::SendTo(Endpoint peer, ByteSpan datagram) {
  const sockaddr address = ToSystem(peer);
  return sendto(Native(m_socket), Chars(datagram), std::ssize(datagram), 0, &address,
                sizeof(address)) == std::ssize(datagram);
}

std::optional<IoResult> CUdpSocket::TryReceiveFrom(std::span<uint8_t> buffer, Ipv4Address& sender) {
  sockaddr address{};
  int size = sizeof(address);
  const std::optional<IoResult> result =
      Outcome(recvfrom(Native(m_socket), Chars(buffer), std::ssize(buffer), 0, &address, &size));
  sender = std::bit_cast<Ipv4Address>(std::bit_cast<sockaddr_in>(address).sin_addr);
  if (result && result->error == WSAEMSGSIZE) return IoResult{IoStatus::kDone, buffer.size()};
  return result;
}

}  // namespace karu
