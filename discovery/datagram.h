// The datagrams of discovery and IP install.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "karu/codes.h"
#include "karu/discovery.h"
#include "wire/bytes.h"

namespace karu {

enum UdpKind : uint8_t {
  UDP_PROBE = 0x01,
  UDP_IP_INSTALL = 0x02,
  UDP_RECORDER_ANNOUNCE = 0x11,
  UDP_CAMERA_ANNOUNCE = 0x21,  ///< Also from a video server.
  UDP_INSTALL_SUCCESS = 0x22,
  UDP_REBOOTING = 0x23,
  UDP_PASSWORD_ERROR = 0x24,
};

/// The head of every datagram, in both directions.
struct UdpHeader {
  static constexpr size_t kSize = 10;
  static constexpr std::array<uint8_t, 8> kMagicBytes = {0xA4, 0xD1, 0x60, 0x4A,
                                                         0xBE, 0x1A, 0xF8, 0xEB};

  static constexpr Field<std::array<uint8_t, 8>> kMagic{0};
  static constexpr Field<uint8_t> kKind{8};
  static constexpr Field<uint8_t> kReserved{9};
};

/// Room for the longest datagram; an install request fills it.
using Datagram = std::array<uint8_t, 324>;

/// What is kept of a device's latest announce.
struct tagScanedData {
  Datagram announce;  ///< Zero beyond what was received, and beyond a recorder's 64 bytes.
  MacAddress mac;
  Ipv4Address address;
};

struct Announce {
  FoundDeviceRecord record;
  tagScanedData entry;
};

/// Reads an announce of either kind, or an install success, which is laid out like a camera's
/// announce. Nothing when the datagram is too short for the fields that are read.
std::optional<Announce> DecodeAnnounce(ByteSpan datagram);

std::array<uint8_t, UdpHeader::kSize> EncodeProbe();

/// A camera expects its own announce back, with the credentials and the new settings written over
/// it. `datagram` is set only with QAV_OK.
CommandStatus EncodeInstall(const IpInstallRecord& request, const Datagram& announce,
                            Datagram& datagram);

}  // namespace karu
