#include "tests/support/network.h"

#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace karu::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;
constexpr int kSendFlags = 0;

// Never ended, so a library that ends Windows Sockets once too often takes the test's along.
void StartSockets() {
  static WSADATA data;
  [[maybe_unused]] static const int started = WSAStartup(MAKEWORD(2, 2), &data);
}
int LastError() { return WSAGetLastError(); }
bool MustWait() { return LastError() == WSAEWOULDBLOCK; }
void CloseNative(Native handle) { closesocket(handle); }
void SetBlocking(Native handle, bool blocking) {
  u_long on = blocking ? 0 : 1;
  ioctlsocket(handle, static_cast<long>(FIONBIO), &on);
}
int Poll(std::span<pollfd> entries, Duration limit) {
  return WSAPoll(entries.data(), entries.size(), static_cast<int>(limit.count()));
}
#else
using Native = int;
using Length = size_t;
constexpr int kSendFlags = MSG_NOSIGNAL;

void StartSockets() {}
int LastError() { return errno; }
bool MustWait() { return errno == EAGAIN || errno == EINPROGRESS || errno == EINTR; }
void CloseNative(Native handle) { close(handle); }
void SetBlocking(Native handle, bool blocking) {
  int on = blocking ? 0 : 1;
  ioctl(handle, FIONBIO, &on);
}
int Poll(std::span<pollfd> entries, Duration limit) {
  return poll(entries.data(), entries.size(), static_cast<int>(limit.count()));
}
#endif

Native ToNative(intptr_t handle) { return static_cast<Native>(handle); }

[[noreturn]] void Fail(const std::string& what) {
  const int error = LastError();
  throw std::runtime_error("cannot " + what + ": error " + std::to_string(error));
}

intptr_t NewSocket(int type) {
  StartSockets();
  const auto handle = static_cast<intptr_t>(socket(AF_INET, type, 0));
  if (handle == -1) Fail("make a socket");
  return handle;
}

template <typename T>
void SetOption(intptr_t handle, int level, int name, T value) {
  setsockopt(ToNative(handle), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

struct Endpoint {
  sockaddr_in in{};
  socklen_t size = sizeof in;

  Endpoint() = default;
  Endpoint(const std::string& address, uint16_t port) {
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1) Fail("read " + address);
  }
  sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&in); }
};

void Bind(intptr_t handle, const std::string& address, uint16_t port) {
  // Port 0 must not be shared: the system might hand out one that is in use.
  if (port != 0) SetOption(handle, SOL_SOCKET, SO_REUSEADDR, 1);
  Endpoint local(address, port);
  if (bind(ToNative(handle), local.Raw(), local.size) != 0) {
    Fail("bind " + address + ":" + std::to_string(port));
  }
}

}  // namespace

CTestSocket::CTestSocket(intptr_t handle) : m_handle(handle) {
  SetBlocking(ToNative(m_handle), false);
}

CTestSocket::CTestSocket(CTestSocket&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNone)), m_blocking(other.m_blocking) {}

CTestSocket& CTestSocket::operator=(CTestSocket&& other) noexcept {
  CTestSocket taken(std::move(other));
  std::swap(m_handle, taken.m_handle);
  m_blocking = taken.m_blocking;
  return *this;
}

CTestSocket::~CTestSocket() {
  if (IsOpen()) CloseNative(ToNative(m_handle));
}

CTestSocket CTestSocket::Listen(const std::string& address, uint16_t port, int backlog) {
  CTestSocket listener(NewSocket(SOCK_STREAM));
  Bind(listener.m_handle, address, port);
  if (listen(ToNative(listener.m_handle), backlog) != 0) Fail("listen");
  return listener;
}

CTestSocket CTestSocket::Connect(const std::string& address, uint16_t port, Duration limit) {
  CTestSocket client(NewSocket(SOCK_STREAM));
  const Native handle = ToNative(client.m_handle);
  SetOption(client.m_handle, IPPROTO_TCP, TCP_NODELAY, 1);
  Endpoint peer(address, port);
  if (connect(handle, peer.Raw(), peer.size) != 0 && !MustWait()) return {};
  if (!client.Await(POLLOUT, limit) || getpeername(handle, peer.Raw(), &peer.size) != 0) return {};
  return client;
}

CTestSocket CTestSocket::BindUdp(const std::string& address, uint16_t port) {
  CTestSocket udp(NewSocket(SOCK_DGRAM));
  SetOption(udp.m_handle, SOL_SOCKET, SO_BROADCAST, 1);
  Bind(udp.m_handle, address, port);
  return udp;
}

std::vector<size_t> CTestSocket::WaitReadable(std::span<const CTestSocket* const> sockets,
                                              Duration limit) {
  std::vector<pollfd> entries;
  entries.reserve(sockets.size());
  for (const CTestSocket* each : sockets) entries.push_back({ToNative(each->m_handle), POLLIN, 0});
  std::vector<size_t> ready;
  if (Poll(entries, limit) <= 0) return ready;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].revents != 0) ready.push_back(i);
  }
  return ready;
}

bool CTestSocket::Await(short events, Duration limit) const {
  pollfd entry{ToNative(m_handle), events, 0};
  return Poll({&entry, 1}, limit) > 0;
}

uint16_t CTestSocket::LocalPort() const {
  Endpoint local;
  if (getsockname(ToNative(m_handle), local.Raw(), &local.size) != 0) Fail("ask for the port");
  return ntohs(local.in.sin_port);
}

CTestSocket CTestSocket::Accept(Duration limit) const {
  if (limit > 0ms && !Await(POLLIN, limit)) return {};
  const auto handle = static_cast<intptr_t>(accept(ToNative(m_handle), nullptr, nullptr));
  if (handle == kNone) return {};
  // Each send leaves at once, so that the library sees the cuts that a test makes.
  SetOption(handle, IPPROTO_TCP, TCP_NODELAY, 1);
  return CTestSocket(handle);
}

std::optional<size_t> CTestSocket::SendSome(ByteSpan bytes, Duration limit) const {
  for (bool waited = false;; waited = true) {
    const auto sent = send(ToNative(m_handle), reinterpret_cast<const char*>(bytes.data()),
                           static_cast<Length>(bytes.size()), kSendFlags);
    if (sent >= 0) return static_cast<size_t>(sent);
    if (!MustWait()) return std::nullopt;
    if (waited || !Await(POLLOUT, limit)) return 0;
  }
}

bool CTestSocket::Send(ByteSpan bytes) const {
  while (!bytes.empty()) {
    const size_t sent = SendSome(bytes, kPatience).value_or(0);
    if (sent == 0) return false;
    bytes = bytes.subspan(sent);
  }
  return true;
}

std::optional<size_t> CTestSocket::Receive(std::span<uint8_t> buffer, Duration limit) const {
  if (limit > 0ms && !Await(POLLIN, limit)) return 0;
  const auto received = recv(ToNative(m_handle), reinterpret_cast<char*>(buffer.data()),
                             static_cast<Length>(buffer.size()), 0);
  if (received > 0) return static_cast<size_t>(received);
  if (received < 0 && MustWait()) return 0;
  return std::nullopt;
}

size_t CTestSocket::ReceiveBlocking(std::span<uint8_t> buffer) {
  if (!std::exchange(m_blocking, true)) SetBlocking(ToNative(m_handle), true);
  return Receive(buffer, 0ms).value_or(0);
}

void CTestSocket::SendTo(const std::string& address, uint16_t port, ByteSpan bytes) const {
  Endpoint peer(address, port);
  if (sendto(ToNative(m_handle), reinterpret_cast<const char*>(bytes.data()),
             static_cast<Length>(bytes.size()), 0, peer.Raw(), peer.size) < 0 &&
      !MustWait()) {
    Fail("send to " + address);
  }
}

std::optional<Datagram> CTestSocket::ReceiveFrom(Duration limit) const {
  if (limit > 0ms && !Await(POLLIN, limit)) return std::nullopt;
  Bytes bytes(UINT16_MAX);
  Endpoint peer;
  const auto received = recvfrom(ToNative(m_handle), reinterpret_cast<char*>(bytes.data()),
                                 static_cast<Length>(bytes.size()), 0, peer.Raw(), &peer.size);
  if (received < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(received));
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.in.sin_addr, address, sizeof address);
  return Datagram{std::move(bytes), address, ntohs(peer.in.sin_port)};
}

void CTestSocket::ResetOnClose() const { SetOption(m_handle, SOL_SOCKET, SO_LINGER, linger{1, 0}); }

bool IsSocket(intptr_t handle) {
  StartSockets();
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(ToNative(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) ==
         0;
}

}  // namespace karu::test
