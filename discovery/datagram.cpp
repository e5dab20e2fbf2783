#include "discovery/datagram.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "wire/modeltable.h"
#include "wire/text.h"

namespace karu {
namespace {

struct AnnounceLayout {
  size_t size;
  Field<uint16_t> model;
  Field<MacAddress> mac;
  Field<Ipv4Address> address;
  Field<Ipv4Address> subnetMask;
  Field<Ipv4Address> gateway;
  Field<uint16_t> firstPort;
  Field<uint16_t> secondPort;  ///< The last field in both layouts.
};

constexpr AnnounceLayout kRecorder = {.size = 64,
                                      .model = {10},
                                      .mac = {12},
                                      .address = {18},
                                      .subnetMask = {26},
                                      .gateway = {30},
                                      .firstPort = {22},
                                      .secondPort = {40}};

constexpr AnnounceLayout kCamera = {.size = sizeof(Datagram),
                                    .model = {61},
                                    .mac = {63},
                                    .address = {69},
                                    .subnetMask = {73},
                                    .gateway = {77},
                                    .firstPort = {85},
                                    .secondPort = {87}};

using Credential = std::array<char, 8>;

// Only in the camera's layout.
constexpr Field<Credential> kUserName{10};
constexpr Field<Credential> kPassword{27};
constexpr Field<std::array<char, 17>> kCameraName{44};

bool IsCameraModel(const Model& model) {
  return model.type.IsTypeCamera() || model.type.IsTypeVideoServer();
}

void SetModelText(std::span<char> field, uint16_t code, bool fromCamera) {
  const Model* model = FindModel(DeviceType{code});
  if (model != nullptr && IsCameraModel(*model) == fromCamera) {
    SetText(field, model->text);
  } else {
    FormatText(field, "Unknown Device [%d]", code);
  }
}

void SetAddressText(std::span<char> field, Ipv4Address address) {
  FormatText(field, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
}

std::optional<Ipv4Address> AddressOf(std::span<const char> field) {
  return ParseAddress(std::string(TextOf(field)));
}

Credential CredentialOf(std::string_view text) {
  Credential credential;
  FillField(credential, text);
  return credential;
}

ByteWriter& WriteHeader(ByteWriter& out, UdpKind kind) {
  return out.Set(UdpHeader::kMagic, UdpHeader::kMagicBytes)
      .Set(UdpHeader::kKind, kind)
      .Set(UdpHeader::kReserved, 0);
}

}  // namespace

std::optional<Announce> DecodeAnnounce(ByteSpan datagram) {
  const ByteReader in(datagram);
  const bool fromCamera = in[UdpHeader::kKind] != UDP_RECORDER_ANNOUNCE;
  const AnnounceLayout& layout = fromCamera ? kCamera : kRecorder;
  if (!in.Has(layout.secondPort)) return std::nullopt;

  tagScanedData entry{.mac = in[layout.mac], .address = in[layout.address]};
  std::ranges::copy(datagram.first(std::min(datagram.size(), layout.size)), entry.announce.begin());

  FoundDeviceRecord record{.bCamera = fromCamera};
  NetworkIdentity& device = record.device;
  SetText(device.szVendor, "Velmora");
  SetModelText(device.szModelName, in[layout.model], fromCamera);
  if (fromCamera) {
    std::ranges::copy(in[kCameraName], device.szName);
  } else {
    SetText(device.szName, TextOf(device.szModelName));
  }
  SetAddressText(device.szAddress, entry.address);
  SetAddressText(device.szSubnetMask, in[layout.subnetMask]);
  SetAddressText(device.szGateway, in[layout.gateway]);
  std::ranges::copy(entry.mac, device.bMACAddress);
  device.nFirstPort = in[layout.firstPort];
  device.nSecondPort = in[layout.secondPort];
  return Announce{record, entry};
}

std::array<uint8_t, UdpHeader::kSize> EncodeProbe() {
  std::array<uint8_t, UdpHeader::kSize> probe{};
  ByteWriter out(probe);
  WriteHeader(out, UDP_PROBE);
  return probe;
}

CommandStatus EncodeInstall(const IpInstallRecord& request, const Datagram& announce,
                            Datagram& datagram) {
  const NetworkIdentity& device = request.device;
  const Model* model = FindModel(TextOf(device.szModelName));
  if (model == nullptr || !IsCameraModel(*model)) return QAV_ERR_INVALID_PARAM;

  const std::optional<Ipv4Address> address = AddressOf(device.szAddress);
  const std::optional<Ipv4Address> subnetMask = AddressOf(device.szSubnetMask);
  const std::optional<Ipv4Address> gateway = AddressOf(device.szGateway);
  if (!address || !subnetMask || !gateway) return QAV_ERR_CONNECT;

  datagram = announce;
  ByteWriter out(datagram);
  WriteHeader(out, UDP_IP_INSTALL)
      .Set(kUserName, CredentialOf("admin"))
      .Set(kPassword, CredentialOf(TextOf(request.szPassword)))
      .Set(kCamera.model, model->type.code)
      .Set(kCamera.mac, device.bMACAddress)
      .Set(kCamera.address, *address)
      .Set(kCamera.subnetMask, *subnetMask)
      .Set(kCamera.gateway, *gateway)
      .Set(kCamera.firstPort, device.nFirstPort)
      .Set(kCamera.secondPort, device.nSecondPort);
  return QAV_OK;
}

}  // namespace karu
