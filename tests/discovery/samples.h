// One camera and one recorder as they announce themselves, and a request that re-addresses the
// camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "karu/discovery.h"
#include "tests/support/bytes.h"

namespace karu::samples {

using test::Bytes;

inline Bytes Patched(Bytes bytes, size_t offset, const Bytes& patch) {
  test::Put(bytes, offset, patch);
  return bytes;
}

inline Bytes PatchedText(const Bytes& bytes, size_t offset, std::string_view text) {
  return Patched(bytes, offset, test::TextBytes(text));
}

/// Cut, or filled up with zeros.
inline Bytes Resized(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

inline Bytes Header(uint8_t kind) {
  return {0xA4, 0xD1, 0x60, 0x4A, 0xBE, 0x1A, 0xF8, 0xEB, kind, 0};
}

/// Every byte that has no meaning is 0xEE, so that it shows where it ends up.
inline Bytes Blank(uint8_t kind) { return Patched(Bytes(324, 0xEE), 0, Header(kind)); }

/// A KWB-411 at 127.0.0.1, whose name fills its field.
inline Bytes CameraAnnounce() {
  Bytes bytes = PatchedText(Blank(0x21), 44, "Gate of the north");
  bytes = Patched(bytes, 61, {0x11, 0x40, 2, 0, 0, 0, 0, 0xCA});
  bytes = Patched(bytes, 69, {127, 0, 0, 1, 255, 0, 0, 0, 127, 0, 0, 254});
  return Patched(bytes, 85, {0xA8, 0x11, 0x90, 0x9F});
}

/// An HJL-811 at 127.0.0.3.
inline Bytes RecorderAnnounce() {
  Bytes bytes = Patched(Blank(0x11), 10, {0x11, 0x80, 2, 0, 0, 0, 0, 0xDB});
  bytes = Patched(bytes, 18, {127, 0, 0, 3, 0x28, 0x23});
  bytes = Patched(bytes, 26, {255, 255, 0, 0, 127, 0, 0, 253});
  return Patched(bytes, 40, {80, 0});
}

inline IpInstallRecord InstallRequest() {
  IpInstallRecord request{.device = {.szVendor = "not read",
                                     .szModelName = "KWX-41A",
                                     .szName = "not read",
                                     .szAddress = "127.0.5.5",
                                     .szSubnetMask = "255.255.255.0",
                                     .szGateway = "127.0.5.1",
                                     .bMACAddress = {2, 0, 0, 0, 0, 0xCA},
                                     .nFirstPort = 0x11234,
                                     .nSecondPort = 8080},
                          .szPassword = "twelve chars"};
  return request;
}

/// What the camera must get for that request.
inline Bytes InstallDatagram() {
  Bytes bytes = Patched(CameraAnnounce(), 8, {0x02, 0, 'a', 'd', 'm', 'i', 'n', 0, 0, 0});
  bytes = PatchedText(bytes, 27, "twelve c");
  bytes = Patched(bytes, 61, {0x1A, 0x40});
  bytes = Patched(bytes, 69, {127, 0, 5, 5, 255, 255, 255, 0, 127, 0, 5, 1});
  return Patched(bytes, 85, {0x34, 0x12, 0x90, 0x1F});
}

inline Bytes InstallSuccess() { return Patched(InstallDatagram(), 8, {0x22}); }

// The records that a host must get for those datagrams.

inline Bytes HostRecord(size_t size, const std::vector<std::string>& texts, const Bytes& tail) {
  constexpr size_t kTextOffsets[] = {68, 132, 196, 452, 708};
  Bytes bytes = PatchedText(Bytes(size), 4, "Velmora");
  for (size_t i = 0; i < texts.size(); ++i) bytes = PatchedText(bytes, kTextOffsets[i], texts[i]);
  return Patched(bytes, 964, tail);
}

inline Bytes FoundCamera() {
  return HostRecord(988, {"KWB-411", "Gate of the north", "127.0.0.1", "255.0.0.0", "127.0.0.254"},
                    {2, 0, 0, 0, 0, 0xCA, 0, 0, 0xA8, 0x11, 0, 0, 0x90, 0x9F, 0, 0, 1});
}

inline Bytes FoundRecorder() {
  return HostRecord(988, {"HJL-811", "HJL-811", "127.0.0.3", "255.255.0.0", "127.0.0.253"},
                    {2, 0, 0, 0, 0, 0xDB, 0, 0, 0x28, 0x23, 0, 0, 80});
}

inline Bytes InstalledCamera() {
  return HostRecord(996,
                    {"KWX-41A", "Gate of the north", "127.0.5.5", "255.255.255.0", "127.0.5.1"},
                    {2, 0, 0, 0, 0, 0xCA, 0, 0, 0x34, 0x12, 0, 0, 0x90, 0x1F});
}

}  // namespace karu::samples
