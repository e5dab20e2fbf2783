// A recorder or camera on a loopback address: well-behaved until a test tells it otherwise.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "karu/deviceinfo.h"
#include "tests/support/network.h"
#include "tests/support/packets.h"

namespace karu::test {

class CConnection;
class CSimulatedDevice;

/// What a connection is for: the login mode, or kUnknown before its first packet.
enum class Role : uint8_t { kUnknown = 0, kLive = 1, kSearch = 2, kBackup = 3, kEvents = 9 };

enum class Port { kControl, kMedia };

/// One packet from the library. Bytes that are not a packet are kept as one, with code 0.
struct Packet {
  CConnection* from = nullptr;
  uint8_t code = 0;
  Bytes bytes;  ///< Header included.
  Clock::time_point time;

  /// What follows the payload length.
  Bytes Data() const;
};

/// One connection that the device has accepted. It lives as long as the device, also when it has
/// ended, and any thread may call it.
class CConnection {
 public:
  CConnection(CSimulatedDevice& device, Port port, CTestSocket socket);

  Port GetPort() const { return m_port; }
  Role GetRole() const { return m_role; }

  /// Of a live connection, counted from 0.
  int Channel() const { return m_channel; }

  /// What the login reply assigns: 0x5A for events, 0x80 + channel for live, 0x31 for a backup,
  /// 0x21 for a search and 0x22 for one beside it.
  uint8_t SessionByte() const { return m_sessionByte; }

  /// From a control connection to its latest media connection and back; null while there is none.
  CConnection* Partner() const { return m_partner; }
  CConnection& WaitForPartner(Duration limit = kPatience) const;

  /// Each waits while the library does not read, and is false when the connection has ended or
  /// nothing has moved for kPatience. What one call sends is never interleaved with another's.
  bool Send(ByteSpan bytes);
  bool SendInCuts(ByteSpan bytes, size_t cut, Duration pause = 1ms);
  bool Reply(uint8_t code, ByteSpan data = {});
  bool SendEvent(const DeviceEvent& event) { return Send(EventPacket(event)); }

  /// With the packet code that the role and the model call for.
  bool SendFrame(const Frame& frame, size_t payload = kMediaPayload);

  /// While it does not read, the device does not notice the library's close either.
  void SetReading(bool reading);

  void Close();
  void Reset();
  bool IsOpen() const { return m_open; }

  /// Once it returns, every packet that the library sent before its close has been recorded.
  void WaitForClose(Duration limit = kPatience) const;

  /// What has arrived, oldest first. Heartbeats, which come at any time, only when asked by code.
  std::vector<Packet> Packets(std::optional<uint8_t> code = {}) const;
  Bytes Codes() const;

  /// The packet with this code that is number `index`, counted from 0, on this connection.
  Packet WaitForPacket(uint8_t code, size_t index = 0, Duration limit = kPatience) const;

  /// The beginning of a packet whose end has not come.
  Bytes Unframed() const;

 private:
  friend class CSimulatedDevice;

  bool SendLocked(ByteSpan bytes);
  void End(bool reset);

  CSimulatedDevice& m_device;
  const Port m_port;
  std::atomic<Role> m_role = Role::kUnknown;
  std::atomic<int> m_channel = 0;
  std::atomic<uint8_t> m_sessionByte = 0;
  std::atomic<CConnection*> m_partner = nullptr;
  std::atomic<bool> m_open = true;
  std::mutex m_sendMutex;

  // Under the device's mutex. Whoever uses the socket holds a share, so none is closed in use.
  std::shared_ptr<CTestSocket> m_socket;
  bool m_reading = true;
  Bytes m_unframed;
  std::vector<Packet> m_packets;
};

struct DeviceSettings {
  ObjectList objects;
  std::string address = "127.0.0.1";  ///< With the port, fixed at construction.
  uint16_t port = 4520;
  uint8_t flagByte = 0x30;               ///< Byte 5 of the login reply.
  uint8_t loginFlags = 0;                ///< The nibble of rights in the login reply.
  std::map<Role, uint8_t> loginAnswers;  ///< 0, which accepts, for a role that is not listed.
  uint32_t alarmOutTime = 1300000000;
  CameraPosition position;  ///< Follows the moves that the library asks for.
  std::vector<int> recordedDays;
  std::vector<Recording> recordings;  ///< Of whichever day is asked for.
};

/// What a host gives to reach a device there, as "admin" with the password "secret".
qavDeviceInfo DeviceInfoFor(const std::string& address, uint16_t port, bool autoReconnect = false);

/// Listens on the control port and the one after it, and answers every control request that has an
/// answer. It sends no event and no frame by itself. One thread serves all connections; any thread
/// may call anything here, a handler included.
class CSimulatedDevice {
 public:
  /// Runs on the device's thread, after the packet has been recorded, in place of the usual answer.
  using Handler = std::function<void(const Packet& request)>;

  enum class Admission { kAccept, kRefuse, kHang };

  explicit CSimulatedDevice(DeviceSettings settings);
  explicit CSimulatedDevice(uint16_t model = kDvr);
  ~CSimulatedDevice();
  CSimulatedDevice(const CSimulatedDevice&) = delete;
  CSimulatedDevice& operator=(const CSimulatedDevice&) = delete;

  qavDeviceInfo Info(bool autoReconnect = false) const;
  DeviceSettings Settings() const;

  /// For the answers from now on. `change` must not call the device.
  void Change(const std::function<void(DeviceSettings&)>& change);

  /// By request code, on either port. A handler may still be running when it has been replaced.
  void On(uint8_t code, Handler handler);
  void Ignore(uint8_t code);
  void Restore(uint8_t code);

  /// The usual answer: for a handler, or for a request that was ignored when it came.
  void Answer(const Packet& request);

  /// What becomes of new connections. Those that are up stay up.
  void Admit(Port port, Admission admission);

  void CloseAll();
  void ResetAll();

  /// Oldest first, those that have ended included.
  std::vector<CConnection*> Connections() const;
  std::vector<CConnection*> Connections(Port port, Role role) const;
  size_t OpenConnections() const;

  /// The connection number `index` of those that have ever had this role, once its first packet has
  /// come. That of a control connection is the login, which may not have been answered yet.
  CConnection& WaitForControl(Role role, size_t index = 0, Duration limit = kPatience) const;
  CConnection& WaitForMedia(Role role, size_t index = 0, Duration limit = kPatience) const;

  /// The same among the live connections of one channel, counted from 0.
  CConnection& WaitForLiveControl(int channel, size_t index = 0, Duration limit = kPatience) const;
  CConnection& WaitForLiveMedia(int channel, size_t index = 0, Duration limit = kPatience) const;

  /// As those of CConnection, over all connections in the order of arrival.
  std::vector<Packet> Packets(std::optional<uint8_t> code = {}) const;
  Packet WaitForPacket(uint8_t code, size_t index = 0, Duration limit = kPatience) const;

 private:
  friend class CConnection;

  struct Listener {
    std::shared_ptr<CTestSocket> socket;
    bool accepting = false;
    std::vector<CTestSocket> backlog;
  };

  void Serve();
  std::vector<Packet> ReceiveFromAll();
  void AcceptFrom(const CTestSocket& listener, Port port);
  void ReceiveFrom(CConnection& connection, const CTestSocket& socket, std::vector<Packet>& out);
  void Identify(CConnection& connection, const Packet& first);
  std::optional<Bytes> AnswerData(const Packet& request);
  void Wake() const;
  void Retire(std::shared_ptr<CTestSocket> socket) const;

  CConnection& WaitForConnection(Port port, Role role, std::optional<int> channel, size_t index,
                                 Duration limit) const;
  Packet WaitForPacketIn(const std::vector<Packet>& packets, uint8_t code, size_t index,
                         Duration limit) const;
  void WaitUntil(const std::function<bool()>& condition, Duration limit,
                 const std::string& what) const;

  const CTestSocket m_wakeUp = CTestSocket::BindUdp("127.0.0.1");
  const uint16_t m_wakeUpPort = m_wakeUp.LocalPort();
  std::atomic<bool> m_stopping = false;
  Bytes m_buffer = Bytes(UINT16_MAX);  // The device's thread only.

  mutable std::mutex m_mutex;  // Guards what follows; never held while a handler runs.
  mutable std::condition_variable m_changed;
  DeviceSettings m_settings;
  std::map<uint8_t, Handler> m_handlers;
  std::map<Port, Listener> m_listeners;
  std::vector<std::unique_ptr<CConnection>> m_connections;
  std::vector<Packet> m_packets;

  std::thread m_thread;
};

}  // namespace karu::test
