#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>

#include "platform/posix/poll.h"

namespace karu {
namespace {

int Fd(intptr_t socket) { return static_cast<int>(socket); }

sockaddr ToSystem(Endpoint endpoint) {
  return std::bit_cast<sockaddr>(sockaddr_in{.sin_family = AF_INET,
                                             .sin_port = htons(endpoint.port),
                                             .sin_addr = std::bit_cast<in_addr>(endpoint.address)});
}

Ipv4Address AddressOf(const sockaddr& address) {
  return std::bit_cast<Ipv4Address>(std::bit_cast<sockaddr_in>(address).sin_addr);
}

bool SetOption(intptr_t socket, int option, int value) {
  return setsockopt(Fd(socket), SOL_SOCKET, option, &value, sizeof(value)) == 0;
}

/// The outcome of a call that returns a byte count.
std::optional<IoResult> Outcome(ssize_t count) {
  if (count >= 0) return IoResult{IoStatus::kDone, static_cast<size_t>(count)};
  if (errno == EAGAIN || errno == EINTR) return std::nullopt;
  return IoResult{errno == ECONNABORTED ? IoStatus::kClosed : IoStatus::kFailed, 0, errno};
}

}  // namespace

CSocketLibrary::CSocketLibrary() : m_started(true) {}

CSocketLibrary::~CSocketLibrary() { m_started = false; }

std::optional<Ipv4Address> ParseAddress(const std::string& text) {
  const in_addr_t address = inet_addr(text.c_str());
  if (address == INADDR_NONE) return std::nullopt;
  return std::bit_cast<Ipv4Address>(address);
}

std::optional<Ipv4Address> LookUpHost(const std::string& name) {
  const addrinfo wanted{.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &wanted, &found) != 0) return std::nullopt;
  const Ipv4Address address = AddressOf(*found->ai_addr);
  freeaddrinfo(found);
  return address;
}

CSocket::~CSocket() {
  if (m_socket != kNone) close(Fd(m_socket));
}

OpenStatus CSocket::Create(Protocol protocol) {
  const int type = protocol == Protocol::kTcp ? SOCK_STREAM : SOCK_DGRAM;
  m_socket = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return m_socket == kNone ? OpenStatus::kNoSocket : OpenStatus::kOpened;
}

void CSocket::WaitUntil(Readiness readiness, uint32_t timeoutMs, const CEvent& stop) {
  Poll(m_socket, readiness == Readiness::kReadable ? POLLIN : POLLOUT, timeoutMs, stop);
}

std::optional<IoResult> CTcpSocket::StartConnect(Endpoint peer) {
  const sockaddr address = ToSystem(peer);
  if (connect(Fd(m_socket), &address, sizeof(address)) == 0) return IoResult{IoStatus::kDone};
  if (errno == EINPROGRESS) return std::nullopt;
  return IoResult{errno == ECONNREFUSED ? IoStatus::kDone : IoStatus::kFailed, 0, errno};
}

std::optional<IoResult> CTcpSocket::FinishConnect(uint32_t timeoutMs, const CEvent& stop) {
  if (!Poll(m_socket, POLLOUT, timeoutMs, stop)) return std::nullopt;
  int error = 0;
  socklen_t size = sizeof(error);
  getsockopt(Fd(m_socket), SOL_SOCKET, SO_ERROR, &error, &size);
  return IoResult{IoStatus::kDone, 0, error};
}

void CTcpSocket::SetReceiveBufferSize(int bytes) { SetOption(m_socket, SO_RCVBUF, bytes); }

std::optional<IoResult> CTcpSocket::TrySend(ByteSpan bytes) {
  return Outcome(send(Fd(m_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

std::optional<IoResult> CTcpSocket::TryReceive(std::span<uint8_t> buffer) {
  const ssize_t count = recv(Fd(m_socket), buffer.data(), buffer.size(), 0);
  return count == 0 ? IoResult{IoStatus::kClosed} : Outcome(count);
}

size_t CTcpSocket::Available() const {
  int count = 0;
  return ioctl(Fd(m_socket), FIONREAD, &count) == 0 ? static_cast<size_t>(count) : 0;
}

void CTcpSocket::Shutdown() { shutdown(Fd(m_socket), SHUT_RDWR); }

bool CUdpSocket::Open(uint16_t port) {
  const sockaddr address = ToSystem({.address = {}, .port = port});
  return Create(Protocol::kUdp) == OpenStatus::kOpened && SetOption(m_socket, SO_REUSEADDR, 1) &&
         SetOption(m_socket, SO_BROADCAST, 1) && bind(Fd(m_socket), &address, sizeof(address)) == 0;
}

bool CUdpSocket::SendTo(Endpoint peer, ByteSpan datagram) {
  const sockaddr address = ToSystem(peer);
  return sendto(Fd(m_socket), datagram.data(), datagram.size(), 0, &address, sizeof(address)) ==
         std::ssize(datagram);
}

std::optional<IoResult> CUdpSocket::TryReceiveFrom(std::span<uint8_t> buffer, Ipv4Address& sender) {
  sockaddr address{};
  socklen_t size = sizeof(address);
  const ssize_t count = recvfrom(Fd(m_socket), buffer.data(), buffer.size(), 0, &address, &size);
  sender = AddressOf(address);
  return Outcome(count);
}

}  // namespace karu
