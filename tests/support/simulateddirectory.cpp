#include "tests/support/simulateddirectory.h"

#include <algorithm>
#include <array>
#include <utility>

namespace karu::test {
namespace {

constexpr Duration kStopCheck = 20ms;
constexpr Duration kPauseBetweenPieces = 100ms;

}  // namespace

DirectoryAnswer DirectoryAnswer::At(const std::string& address, int port, int webPort) {
  return {{"QVDP/0.3 200 OK\r\nIP: " + address + "\r\nSTREAM_PORT: " + std::to_string(port) +
           "\r\nWEB_PORT: " + std::to_string(webPort) + "\r\n"}};
}

CSimulatedDirectory::CSimulatedDirectory(uint16_t port, std::vector<DirectoryAnswer> answers)
    : m_listener(CTestSocket::Listen("127.0.0.1", port)),
      m_answers(std::move(answers)),
      m_thread([this] { Serve(); }) {}

CSimulatedDirectory::~CSimulatedDirectory() {
  m_stopping = true;
  m_thread.join();
}

std::vector<std::string> CSimulatedDirectory::Requests() const {
  const std::lock_guard lock(m_mutex);
  return m_requests;
}

void CSimulatedDirectory::WaitForRequests(size_t count) const {
  if (!Eventually([&] { return Requests().size() >= count; })) throw CTimeout("a DDNS request");
}

void CSimulatedDirectory::Serve() {
  std::vector<CTestSocket> keptOpen;
  for (size_t served = 0; !m_stopping;) {
    CTestSocket connection = m_listener.Accept(kStopCheck);
    if (!connection.IsOpen()) continue;
    std::string request = ReceiveRequest(connection);
    {
      const std::lock_guard lock(m_mutex);
      m_requests.push_back(std::move(request));
    }
    const DirectoryAnswer& answer = m_answers.at(std::min(served++, m_answers.size() - 1));
    for (size_t i = 0; i < answer.pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(kPauseBetweenPieces);
      connection.Send(TextBytes(answer.pieces[i]));
    }
    if (answer.staysOpen) keptOpen.push_back(std::move(connection));
  }
}

std::string CSimulatedDirectory::ReceiveRequest(const CTestSocket& connection) const {
  std::string request;
  std::array<uint8_t, 256> buffer{};
  while (!m_stopping && !request.ends_with("\r\n\r\n")) {
    const std::optional<size_t> size = connection.Receive(buffer, kStopCheck);
    if (!size) break;
    request.append(buffer.data(), buffer.data() + *size);
  }
  return request;
}

}  // namespace karu::test
