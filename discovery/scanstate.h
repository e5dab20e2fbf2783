#pragma once

#include <map>
#include <optional>

#include "discovery/datagram.h"
#include "karu/codes.h"
#include "karu/discovery.h"
#include "wire/bytes.h"

namespace karu {

struct InstallAnswer {
  IpInstallResult result;
  IpInstallRecord record;
};

/// What a received datagram calls for: at most one of the two events, and then a log line.
struct ScanReport {
  std::optional<FoundDeviceRecord> found;
  std::optional<InstallAnswer> installed;
  const char* logText = nullptr;
};

/// What the scanner knows: the devices that it has heard, and the install whose answer it awaits.
/// The owner does the locking.
class CScanState {
 public:
  /// An install stays pending while there is no sink to take its answer.
  ScanReport OnDatagram(ByteSpan datagram, Ipv4Address sender, bool hasSink);

  /// With QAV_OK, `datagram` is to be sent and this install replaces the pending one. A refused
  /// request changes nothing.
  CommandStatus BeginInstall(const IpInstallRecord& request, Datagram& datagram);

  /// For an install whose datagram did not go out.
  void CancelInstall() { m_installPending = false; }

 private:
  ScanReport OnAnnounce(ByteSpan datagram);
  ScanReport OnInstallAnswer(const InstallAnswer& answer, Ipv4Address sender, bool hasSink);

  std::map<MacAddress, tagScanedData> m_scannedList;
  IpInstallRecord m_savedRequest{};
  Ipv4Address m_expectedAddress{};  ///< A camera answers from its old address.
  bool m_installPending = false;
};

}  // namespace karu
