#include "discovery/scanstate.h"

#include <array>

#include "platform/log.h"

namespace karu {
namespace {

struct AnswerTexts {
  const char* reported;
  const char* repeated;
  const char* fromStranger;
};

constexpr AnswerTexts kSuccessTexts = {
    "[KARU] IP Install Success - Send Event\n",
    "[KARU] IP Install Success - But Already Send Event\n",
    "[KARU] IP Install Success - But Response from Another Device\n",
};

constexpr AnswerTexts kPasswordErrorTexts = {
    "[KARU] IP Install Password Error\n",
    "[KARU] IP Install Password Error - But Already Send Event\n",
    "[KARU] IP Install Password Error - But Response from Another Device\n",
};

}  // namespace

ScanReport CScanState::OnDatagram(ByteSpan datagram, Ipv4Address sender, bool hasSink) {
  if (datagram.empty()) return {};
  const ByteReader in(datagram);
  if (in[UdpHeader::kMagic] != UdpHeader::kMagicBytes) {
    return {.logText = "[KARU] Invalid UDP Header"};
  }
  if (!in.Has(UdpHeader::kKind)) return {};

  switch (in[UdpHeader::kKind]) {
    case UDP_RECORDER_ANNOUNCE:
    case UDP_CAMERA_ANNOUNCE: return OnAnnounce(datagram);
    case UDP_INSTALL_SUCCESS: {
      const std::optional<Announce> confirmed = DecodeAnnounce(datagram);
      if (!confirmed) return {};
      return OnInstallAnswer({IP_INSTALL_OK, {confirmed->record.device}}, sender, hasSink);
    }
    case UDP_PASSWORD_ERROR:
      return OnInstallAnswer({IP_INSTALL_WRONG_PASSWORD, m_savedRequest}, sender, hasSink);
    case UDP_REBOOTING: return {.logText = "[KARU] Device Rebooting!\n"};
    default: return {.logText = "[KARU] Unknown UDP Payload\n"};
  }
}

CommandStatus CScanState::BeginInstall(const IpInstallRecord& request, Datagram& datagram) {
  const auto heard = m_scannedList.find(std::to_array(request.device.bMACAddress));
  if (heard == m_scannedList.end()) {
    Log("[KARU] Same MAC Address Device are not Found!\n");
    return QAV_ERR_INVALID_PARAM;
  }
  const tagScanedData& entry = heard->second;
  const CommandStatus status = EncodeInstall(request, entry.announce, datagram);
  if (status != QAV_OK) return status;

  m_savedRequest = request;
  m_expectedAddress = entry.address;
  m_installPending = true;
  return QAV_OK;
}

ScanReport CScanState::OnAnnounce(ByteSpan datagram) {
  const std::optional<Announce> announce = DecodeAnnounce(datagram);
  if (!announce) return {};
  m_scannedList.insert_or_assign(announce->entry.mac, announce->entry);
  return {.found = announce->record};
}

ScanReport CScanState::OnInstallAnswer(const InstallAnswer& answer, Ipv4Address sender,
                                       bool hasSink) {
  const AnswerTexts& texts = answer.result == IP_INSTALL_OK ? kSuccessTexts : kPasswordErrorTexts;
  if (sender != m_expectedAddress) return {.logText = texts.fromStranger};
  if (!hasSink || !m_installPending) return {.logText = texts.repeated};
  m_installPending = false;
  return {.installed = answer, .logText = texts.reported};
}

}  // namespace karu
