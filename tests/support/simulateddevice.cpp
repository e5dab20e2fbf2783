#include "tests/support/simulateddevice.h"

#include <algorithm>
#include <utility>

namespace karu::test {
namespace {

constexpr uint8_t kLogin = 0x71;
constexpr uint8_t kHeartBeat = 0x7D;

bool IsNvr(uint16_t model) { return model > 0x8100 && model < 0x81FF; }

bool HasMagic(ByteSpan bytes) { return Slice(bytes, 0, 4) == TextBytes("KXMT"); }

/// The size of the request that the bytes begin with; 0 while it is incomplete.
size_t RequestSize(ByteSpan bytes) {
  if (bytes.size() < 12) return 0;
  if (!HasMagic(bytes)) return bytes.size();
  if ((bytes[8] & 0x01) == 0) return 12;
  if (bytes.size() < 14) return 0;
  const size_t size = 12 + Get16(bytes, 12);
  return size <= bytes.size() ? size : 0;
}

Role MediaRole(uint8_t firstCode) {
  switch (firstCode) {
    case 0x11: return Role::kLive;
    case 0x23:
    case 0x27: return Role::kSearch;
    case 0x21:
    case 0x25: return Role::kBackup;
    default: return Role::kUnknown;
  }
}

std::vector<Packet> Select(const std::vector<Packet>& packets, std::optional<uint8_t> code) {
  std::vector<Packet> selected;
  for (const Packet& packet : packets) {
    if (code ? packet.code == *code : packet.code != kHeartBeat) selected.push_back(packet);
  }
  return selected;
}

}  // namespace

Bytes Packet::Data() const {
  return bytes.size() > 14 ? Slice(bytes, 14, bytes.size() - 14) : Bytes{};
}

qavDeviceInfo DeviceInfoFor(const std::string& address, uint16_t port, bool autoReconnect) {
  qavDeviceInfo info;
  std::memset(&info, 0, sizeof info);  // The padding too, for comparisons of the whole record.
  info.nConnectMode = CONNECT_BY_ADDRESS;
  SetText(info.szAddress, address);
  info.nPort = port;
  SetText(info.szUserID, "admin");
  SetText(info.szPassword, "secret");
  info.nAutoReconnect = autoReconnect ? 1 : 0;
  return info;
}

CConnection::CConnection(CSimulatedDevice& device, Port port, CTestSocket socket)
    : m_device(device), m_port(port), m_socket(std::make_shared<CTestSocket>(std::move(socket))) {}

CConnection& CConnection::WaitForPartner(Duration limit) const {
  m_device.WaitUntil([&] { return Partner() != nullptr; }, limit, "a connection's partner");
  return *Partner();
}

bool CConnection::SendLocked(ByteSpan bytes) {
  std::shared_ptr<CTestSocket> socket;
  {
    const std::lock_guard lock(m_device.m_mutex);
    socket = m_socket;
  }
  Clock::time_point lastProgress = Clock::now();
  while (socket && m_open && !bytes.empty() && Clock::now() - lastProgress < kPatience) {
    const std::optional<size_t> sent = socket->SendSome(bytes, 50ms);
    if (!sent) break;
    if (*sent > 0) lastProgress = Clock::now();
    bytes = bytes.subspan(*sent);
  }
  return bytes.empty();
}

bool CConnection::Send(ByteSpan bytes) {
  const std::lock_guard lock(m_sendMutex);
  return SendLocked(bytes);
}

bool CConnection::SendInCuts(ByteSpan bytes, size_t cut, Duration pause) {
  const std::lock_guard lock(m_sendMutex);
  while (bytes.size() > cut) {
    if (!SendLocked(bytes.first(cut))) return false;
    bytes = bytes.subspan(cut);
    std::this_thread::sleep_for(pause);
  }
  return SendLocked(bytes);
}

bool CConnection::Reply(uint8_t code, ByteSpan data) {
  return Send(ControlPacket(code, data, m_device.Settings().flagByte));
}

bool CConnection::SendFrame(const Frame& frame, size_t payload) {
  uint8_t code = kSearchFrameCode;
  if (m_role == Role::kLive) code = kLiveFrameCode;
  if (m_role == Role::kBackup && !IsNvr(m_device.Settings().objects.model)) code = kBackupFrameCode;
  return Send(MediaPackets(code, FrameBytes(frame), payload));
}

void CConnection::SetReading(bool reading) {
  const std::lock_guard lock(m_device.m_mutex);
  m_reading = reading;
  m_device.Wake();
}

void CConnection::Close() { End(false); }

void CConnection::Reset() { End(true); }

void CConnection::End(bool reset) {
  std::shared_ptr<CTestSocket> socket;
  {
    const std::lock_guard lock(m_device.m_mutex);
    socket.swap(m_socket);
    m_open = false;
    m_device.m_changed.notify_all();
  }
  if (socket && reset) socket->ResetOnClose();
  m_device.Retire(std::move(socket));
}

void CConnection::WaitForClose(Duration limit) const {
  m_device.WaitUntil([&] { return !m_open; }, limit, "the end of a connection");
}

std::vector<Packet> CConnection::Packets(std::optional<uint8_t> code) const {
  const std::lock_guard lock(m_device.m_mutex);
  return Select(m_packets, code);
}

Bytes CConnection::Codes() const {
  Bytes codes;
  for (const Packet& packet : Packets()) codes.push_back(packet.code);
  return codes;
}

Packet CConnection::WaitForPacket(uint8_t code, size_t index, Duration limit) const {
  return m_device.WaitForPacketIn(m_packets, code, index, limit);
}

Bytes CConnection::Unframed() const {
  const std::lock_guard lock(m_device.m_mutex);
  return m_unframed;
}

CSimulatedDevice::CSimulatedDevice(DeviceSettings settings) : m_settings(std::move(settings)) {
  Admit(Port::kControl, Admission::kAccept);
  Admit(Port::kMedia, Admission::kAccept);
  m_thread = std::thread([this] { Serve(); });
}

CSimulatedDevice::CSimulatedDevice(uint16_t model)
    : CSimulatedDevice(DeviceSettings{.objects = {.model = model}}) {}

CSimulatedDevice::~CSimulatedDevice() {
  m_stopping = true;
  Wake();
  m_thread.join();
}

qavDeviceInfo CSimulatedDevice::Info(bool autoReconnect) const {
  const DeviceSettings settings = Settings();
  return DeviceInfoFor(settings.address, settings.port, autoReconnect);
}

DeviceSettings CSimulatedDevice::Settings() const {
  const std::lock_guard lock(m_mutex);
  return m_settings;
}

void CSimulatedDevice::Change(const std::function<void(DeviceSettings&)>& change) {
  const std::lock_guard lock(m_mutex);
  change(m_settings);
}

void CSimulatedDevice::On(uint8_t code, Handler handler) {
  const std::lock_guard lock(m_mutex);
  m_handlers[code] = std::move(handler);
}

void CSimulatedDevice::Ignore(uint8_t code) {
  On(code, [](const Packet&) {});
}

void CSimulatedDevice::Restore(uint8_t code) { On(code, nullptr); }

void CSimulatedDevice::Answer(const Packet& request) {
  if (request.from->GetPort() != Port::kControl) return;
  if (const std::optional<Bytes> data = AnswerData(request)) {
    request.from->Reply(static_cast<uint8_t>(request.code + 1), *data);
  }
}

std::optional<Bytes> CSimulatedDevice::AnswerData(const Packet& request) {
  const std::lock_guard lock(m_mutex);
  Bytes data = request.Data();
  switch (request.code) {
    case kLogin:
      return Bytes{m_settings.loginAnswers[request.from->GetRole()],
                   static_cast<uint8_t>(m_settings.loginFlags << 4), request.from->SessionByte()};
    case 0x73: return ObjectListData(m_settings.objects);
    case 0x63:  // Alarm output: the state and the port come back, with the time.
      data.resize(8);
      Put32(data, 2, m_settings.alarmOutTime);
      return data;
    case 0x5D:  // Position: sub-code 3 moves, 2 asks.
      data.resize(12);
      if (data[2] == 3) {
        m_settings.position.pan = static_cast<uint16_t>(Get16(data, 3));
        m_settings.position.tilt = static_cast<uint16_t>(Get16(data, 5));
        m_settings.position.zoom = static_cast<uint16_t>(Get16(data, 7));
      }
      return PositionData(data[2], m_settings.position);
    case 0x89: return CalendarData(m_settings.recordedDays);
    case 0x8B:
      return IsNvr(m_settings.objects.model) ? NvrDayData(m_settings.recordings)
                                             : DvrDayData(m_settings.recordings);
    case 0x81: return Bytes{0, 0};  // Backup start: granted.
    case kHeartBeat:
    case 0x51:  // Video profile
    case 0x61:  // PTZ and presets
    case 0x65:  // Camera menu
    case 0x6B:  // Talk
    case 0x83:  // Backup stop
    case 0x87:  // Channel selection
    case 0x91:  // Seek
    case 0x93:  // Pause
    case 0x95:  // Stop
    case 0x97:  // Speed
      return data;
    default: return std::nullopt;
  }
}

void CSimulatedDevice::Admit(Port port, Admission admission) {
  Listener listener;
  {
    const std::lock_guard lock(m_mutex);
    std::swap(listener, m_listeners[port]);
  }
  Retire(std::move(listener.socket));
  listener = {.accepting = admission == Admission::kAccept};
  if (admission == Admission::kRefuse) return;

  const DeviceSettings settings = Settings();
  const auto number = static_cast<uint16_t>(settings.port + (port == Port::kMedia ? 1 : 0));
  listener.socket = std::make_shared<CTestSocket>(
      CTestSocket::Listen(settings.address, number, listener.accepting ? 512 : 1));
  // A listener whose backlog is full lets a connect go unanswered.
  while (!listener.accepting && listener.backlog.size() < 16) {
    CTestSocket filler = CTestSocket::Connect(settings.address, number, 300ms);
    if (!filler.IsOpen()) break;
    listener.backlog.push_back(std::move(filler));
  }
  const std::lock_guard lock(m_mutex);
  m_listeners[port] = std::move(listener);
  Wake();
}

void CSimulatedDevice::CloseAll() {
  for (CConnection* connection : Connections()) connection->Close();
}

void CSimulatedDevice::ResetAll() {
  for (CConnection* connection : Connections()) connection->Reset();
}

std::vector<CConnection*> CSimulatedDevice::Connections() const {
  const std::lock_guard lock(m_mutex);
  std::vector<CConnection*> all;
  all.reserve(m_connections.size());
  for (const auto& connection : m_connections) all.push_back(connection.get());
  return all;
}

std::vector<CConnection*> CSimulatedDevice::Connections(Port port, Role role) const {
  std::vector<CConnection*> selected = Connections();
  std::erase_if(selected, [&](auto* c) { return c->GetPort() != port || c->GetRole() != role; });
  return selected;
}

size_t CSimulatedDevice::OpenConnections() const {
  return static_cast<size_t>(std::ranges::count_if(Connections(), &CConnection::IsOpen));
}

CConnection& CSimulatedDevice::WaitForControl(Role role, size_t index, Duration limit) const {
  return WaitForConnection(Port::kControl, role, {}, index, limit);
}

CConnection& CSimulatedDevice::WaitForMedia(Role role, size_t index, Duration limit) const {
  return WaitForConnection(Port::kMedia, role, {}, index, limit);
}

CConnection& CSimulatedDevice::WaitForLiveControl(int channel, size_t index, Duration limit) const {
  return WaitForConnection(Port::kControl, Role::kLive, channel, index, limit);
}

CConnection& CSimulatedDevice::WaitForLiveMedia(int channel, size_t index, Duration limit) const {
  return WaitForConnection(Port::kMedia, Role::kLive, channel, index, limit);
}

CConnection& CSimulatedDevice::WaitForConnection(Port port, Role role, std::optional<int> channel,
                                                 size_t index, Duration limit) const {
  CConnection* found = nullptr;
  const auto search = [&] {
    size_t seen = 0;
    for (const auto& each : m_connections) {
      if (each->GetPort() != port || each->GetRole() != role) continue;
      if (channel && each->Channel() != *channel) continue;
      if (seen++ == index) found = each.get();
    }
    return found != nullptr;
  };
  WaitUntil(search, limit,
            std::string(port == Port::kMedia ? "media" : "control") + " connection " +
                std::to_string(index) + " of login mode " + std::to_string(static_cast<int>(role)));
  return *found;
}

std::vector<Packet> CSimulatedDevice::Packets(std::optional<uint8_t> code) const {
  const std::lock_guard lock(m_mutex);
  return Select(m_packets, code);
}

Packet CSimulatedDevice::WaitForPacket(uint8_t code, size_t index, Duration limit) const {
  return WaitForPacketIn(m_packets, code, index, limit);
}

Packet CSimulatedDevice::WaitForPacketIn(const std::vector<Packet>& packets, uint8_t code,
                                         size_t index, Duration limit) const {
  Packet found;
  size_t next = 0;
  size_t seen = 0;
  const auto search = [&] {
    while (next < packets.size()) {
      const Packet& packet = packets[next++];
      if (packet.code == code && seen++ == index) {
        found = packet;
        return true;
      }
    }
    return false;
  };
  WaitUntil(search, limit, "packet " + std::to_string(index) + " of code " + ToHex({&code, 1}));
  return found;
}

void CSimulatedDevice::WaitUntil(const std::function<bool()>& condition, Duration limit,
                                 const std::string& what) const {
  std::unique_lock lock(m_mutex);
  if (!m_changed.wait_for(lock, limit, condition)) throw CTimeout(what);
}

void CSimulatedDevice::Wake() const { m_wakeUp.SendTo("127.0.0.1", m_wakeUpPort, Bytes{0}); }

// Closes the socket here and now, as soon as the other threads have let go of it.
void CSimulatedDevice::Retire(std::shared_ptr<CTestSocket> socket) const {
  if (!socket) return;
  Wake();
  while (socket.use_count() > 1) std::this_thread::sleep_for(1ms);
}

void CSimulatedDevice::Serve() {
  while (!m_stopping) {
    // The handlers run when this thread holds no socket, so that they may close any.
    for (const Packet& packet : ReceiveFromAll()) {
      std::unique_lock lock(m_mutex);
      const Handler handler = m_handlers[packet.code];
      // Recorded only now: whoever has seen a packet may change the handler for the next one.
      m_packets.push_back(packet);
      packet.from->m_packets.push_back(packet);
      if (packet.from->m_packets.size() == 1) Identify(*packet.from, packet);
      m_changed.notify_all();
      lock.unlock();
      if (handler) {
        handler(packet);
      } else {
        Answer(packet);
      }
    }
  }
}

std::vector<Packet> CSimulatedDevice::ReceiveFromAll() {
  struct Source {
    std::shared_ptr<CTestSocket> socket;
    Port port;
    CConnection* connection;  // Null for a listener.
  };
  std::vector<Source> sources;
  {
    const std::lock_guard lock(m_mutex);
    for (const auto& each : m_connections) {
      if (each->m_socket && each->m_reading) {
        sources.push_back({each->m_socket, each->m_port, each.get()});
      }
    }
    for (const auto& [port, listener] : m_listeners) {
      if (listener.accepting) sources.push_back({listener.socket, port, nullptr});
    }
  }
  std::vector<const CTestSocket*> sockets;
  sockets.reserve(sources.size() + 1);
  for (const Source& source : sources) sockets.push_back(source.socket.get());
  sockets.push_back(&m_wakeUp);

  std::vector<Packet> packets;
  for (const size_t ready : CTestSocket::WaitReadable(sockets, 1s)) {
    if (ready == sources.size()) {
      while (m_wakeUp.Receive(m_buffer, 0ms).value_or(0) > 0) {
      }
    } else if (const Source& source = sources[ready]; source.connection != nullptr) {
      ReceiveFrom(*source.connection, *source.socket, packets);
    } else {
      AcceptFrom(*source.socket, source.port);
    }
  }
  return packets;
}

void CSimulatedDevice::AcceptFrom(const CTestSocket& listener, Port port) {
  for (CTestSocket socket; (socket = listener.Accept(0ms)).IsOpen();) {
    const std::lock_guard lock(m_mutex);
    m_connections.push_back(std::make_unique<CConnection>(*this, port, std::move(socket)));
  }
}

void CSimulatedDevice::ReceiveFrom(CConnection& connection, const CTestSocket& socket,
                                   std::vector<Packet>& out) {
  const std::lock_guard lock(m_mutex);
  if (!connection.m_reading) return;
  const std::optional<size_t> received = socket.Receive(m_buffer, 0ms);
  if (!received) {
    connection.m_socket.reset();
    connection.m_open = false;
    m_changed.notify_all();
    return;
  }
  const Bytes bytes = Join(connection.m_unframed, ByteSpan(m_buffer).first(*received));
  ByteSpan rest = bytes;
  while (const size_t size = RequestSize(rest)) {
    const uint8_t code = HasMagic(rest) ? rest[9] : 0;
    out.push_back({&connection, code, Slice(rest, 0, size), Clock::now()});
    rest = rest.subspan(size);
  }
  connection.m_unframed.assign(rest.begin(), rest.end());
}

// Under m_mutex.
void CSimulatedDevice::Identify(CConnection& connection, const Packet& first) {
  const auto controlWith = [&](uint8_t sessionByte) -> CConnection* {
    for (auto each = m_connections.rbegin(); each != m_connections.rend(); ++each) {
      CConnection& other = **each;
      const bool isControl = other.m_port == Port::kControl && other.IsOpen();
      if (isControl && other.SessionByte() == sessionByte) return &other;
    }
    return nullptr;
  };

  connection.m_channel = first.bytes[4];
  if (connection.m_port == Port::kMedia) {
    connection.m_sessionByte = first.bytes[11];
    if (CConnection* control = controlWith(first.bytes[11])) {
      connection.m_partner = control;
      control->m_partner = &connection;
    }
    connection.m_role = MediaRole(first.code);
  } else if (first.code == kLogin && first.bytes.size() > 15) {
    const auto role = static_cast<Role>(first.bytes[15]);
    switch (role) {
      case Role::kLive: connection.m_sessionByte = 0x80 | first.bytes[4]; break;
      case Role::kSearch: connection.m_sessionByte = controlWith(0x21) ? 0x22 : 0x21; break;
      case Role::kBackup: connection.m_sessionByte = 0x31; break;
      default: connection.m_sessionByte = 0x5A; break;
    }
    connection.m_role = role;
  }
}

}  // namespace karu::test
