// The DDNS directory, on loopback.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/network.h"

namespace karu::test {

/// The library asks the service of mode 0 first.
constexpr uint16_t kDirectoryMode0 = 7026;
constexpr uint16_t kDirectoryMode1 = 7016;

struct DirectoryAnswer {
  std::vector<std::string> pieces;  ///< Sent with a pause between them.
  bool staysOpen = false;

  static DirectoryAnswer At(const std::string& address, int port, int webPort = 80);
  static DirectoryAnswer UnknownID() { return {{"QVDP/0.3 400 No ID Exist\r\n"}}; }
  static DirectoryAnswer Silence() { return {.staysOpen = true}; }
};

/// One of the directory's two services. It gives its answers in turn, and the last one from then
/// on.
class CSimulatedDirectory {
 public:
  CSimulatedDirectory(uint16_t port, std::vector<DirectoryAnswer> answers);
  ~CSimulatedDirectory();
  CSimulatedDirectory(const CSimulatedDirectory&) = delete;
  CSimulatedDirectory& operator=(const CSimulatedDirectory&) = delete;

  /// One text for each connection, recorded before it is answered.
  std::vector<std::string> Requests() const;
  void WaitForRequests(size_t count) const;

 private:
  void Serve();
  std::string ReceiveRequest(const CTestSocket& connection) const;

  const CTestSocket m_listener;
  const std::vector<DirectoryAnswer> m_answers;
  std::atomic<bool> m_stopping = false;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;  // m_mutex
  std::thread m_thread;
};

}  // namespace karu::test
