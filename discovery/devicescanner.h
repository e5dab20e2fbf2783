#pragma once

#include <cstdint>
#include <memory>

#include "discovery/scanstate.h"
#include "karu/karu.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/singleton.h"
#include "platform/socket.h"
#include "platform/taskthread.h"

namespace karu {

/// Finds devices by broadcast and gives cameras new addresses. The answers reach the sink from the
/// scanner's own thread, which runs for as long as the latest scan or install listens.
///
/// Any thread may call anything here, also from inside those events.
class CDeviceScanner : public CSingleton<CDeviceScanner>,
                       public std::enable_shared_from_this<CDeviceScanner> {
 public:
  /// Binds the port at once. When that fails, the next scan or install tries again.
  CDeviceScanner();

  void SetSink(DevSink* sink);

  /// Both block for 200 ms, and replace the time for which the scanner listens, even when they
  /// fail.
  CommandStatus Autoscan(uint32_t seconds);
  CommandStatus IPInstall(const IpInstallRecord& request);

  /// Ends the thread and closes the socket for good. No sink call starts afterwards.
  void Shutdown();

 private:
  struct Port;

  CommandStatus Listen(uint32_t seconds);

  // Called with m_lock held.
  void OpenSocket();
  void CloseSocket();
  CommandStatus Broadcast(ByteSpan datagram);

  // Run on the scanner's thread.
  void ReceiveLoop(CUdpSocket& socket, uint32_t seconds, const CEvent& stop);
  void OnDatagram(ByteSpan datagram, Ipv4Address sender);

  CTaskThread m_thread;
  CEvent m_shutDown;

  CLock m_lock;  ///< Guards the fields below.
  DevSink* m_sink = nullptr;
  std::shared_ptr<Port> m_port;  ///< Null while closed. Shared with the task that receives on it.
  CScanState m_state;
};

}  // namespace karu
