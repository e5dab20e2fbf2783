#include "discovery/devicescanner.h"

#include <span>
#include <utility>

#include "discovery/datagram.h"
#include "discovery/scanwindow.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace karu {
namespace {

constexpr uint16_t kLocalPort = 40000;
constexpr Endpoint kAllDevices = {{255, 255, 255, 255}, 40001};
constexpr uint32_t kInstallSeconds = 20;

/// From the start of listening to the broadcast. It keeps a host that scans again from each found
/// device from flooding the network, and lets an install see the announces that were still unread.
constexpr uint32_t kBroadcastDelayMs = 200;

constexpr uint32_t kPauseAfterErrorMs = 100;

void Raise(DevSink& sink, qav_event_t code, uint32_t value, void* record) {
  qavEvent event{.nEvent = code, .nValue = value, .pData = record};
  sink.OnEvent(&event);
}

}  // namespace

struct CDeviceScanner::Port {
  CSocketLibrary library;  ///< First, so that it outlives the socket.
  CUdpSocket socket;
};

CDeviceScanner::CDeviceScanner() {
  const CScopedLock lock(m_lock);
  OpenSocket();
}

void CDeviceScanner::SetSink(DevSink* sink) {
  const CScopedLock lock(m_lock);
  m_sink = sink;
}

CommandStatus CDeviceScanner::Autoscan(uint32_t seconds) {
  if (const CommandStatus status = Listen(seconds); status != QAV_OK) return status;
  const CScopedLock lock(m_lock);
  return Broadcast(EncodeProbe());
}

CommandStatus CDeviceScanner::IPInstall(const IpInstallRecord& request) {
  CommandStatus status = Listen(kInstallSeconds);
  if (status != QAV_OK) return status;

  // Held over the send, so that of two racing installs the one sent last is the one awaited.
  const CScopedLock lock(m_lock);
  Datagram datagram{};
  status = m_state.BeginInstall(request, datagram);
  if (status != QAV_OK) return status;
  status = Broadcast(datagram);
  if (status != QAV_OK) m_state.CancelInstall();
  return status;
}

void CDeviceScanner::Shutdown() {
  {
    const CScopedLock lock(m_lock);
    m_shutDown.Set();
    m_sink = nullptr;
    CloseSocket();
  }
  m_thread.Join();
}

/// Returns when it is time to broadcast. A missing socket is left for the broadcast to report.
CommandStatus CDeviceScanner::Listen(uint32_t seconds) {
  {
    const CScopedLock lock(m_lock);
    if (m_port == nullptr && !m_shutDown.IsSet()) OpenSocket();
    if (m_port == nullptr) return QAV_OK;

    // The new task takes over the same socket, so what arrives in between waits there. That may be
    // long: called from inside an event, it starts only when the handler has returned.
    const bool started = m_thread.Start(
        [self = shared_from_this(), port = m_port, seconds](const CTaskThread::StopSignal& stop) {
          self->ReceiveLoop(port->socket, seconds, *stop);
        });
    if (!started) return QAV_ERR_FAIL;
  }
  m_shutDown.Wait(kBroadcastDelayMs);
  return QAV_OK;
}

void CDeviceScanner::OpenSocket() {
  auto port = std::make_shared<Port>();
  if (port->library.IsStarted() && port->socket.Open(kLocalPort)) m_port = std::move(port);
}

void CDeviceScanner::CloseSocket() {
  m_thread.Stop();
  m_port.reset();
}

CommandStatus CDeviceScanner::Broadcast(ByteSpan datagram) {
  if (m_port != nullptr && m_port->socket.SendTo(kAllDevices, datagram)) return QAV_OK;
  CloseSocket();
  return QAV_ERR_NOT_LOGON;
}

void CDeviceScanner::ReceiveLoop(CUdpSocket& socket, uint32_t seconds, const CEvent& stop) {
  CScanWindow window(seconds, TickCount());
  Datagram udpPacket{};
  while (const uint32_t waitMs = window.NextWaitMs(TickCount())) {
    Ipv4Address sender{};
    const IoResult received = socket.ReceiveFrom(udpPacket, sender, waitMs, stop);
    if (received.status == IoStatus::kStopped) return;
    if (received.status == IoStatus::kDone) {
      OnDatagram(std::span(udpPacket).first(received.size), sender);
    } else if (received.status != IoStatus::kTimedOut) {
      stop.Wait(kPauseAfterErrorMs);
    }
  }

  // When this task was stopped at the last moment, the socket is already its successor's.
  const CScopedLock lock(m_lock);
  if (!stop.IsSet()) m_port.reset();
}

void CDeviceScanner::OnDatagram(ByteSpan datagram, Ipv4Address sender) {
  DevSink* sink = nullptr;
  ScanReport report;
  {
    const CScopedLock lock(m_lock);
    sink = m_sink;
    report = m_state.OnDatagram(datagram, sender, sink != nullptr);
  }
  if (sink != nullptr && report.found) Raise(*sink, QAV_EVT_DEVICE_FOUND, 0, &*report.found);
  if (sink != nullptr && report.installed) {
    Raise(*sink, QAV_EVT_IP_INSTALL, report.installed->result, &report.installed->record);
  }
  if (report.logText != nullptr) Log("%s", report.logText);
}

}  // namespace karu
