// Discovery datagrams, before and during an install.
#include "discovery/scanstate.h"
#include "tests/discovery/samples.h"
#include "tests/fuzz/fuzzer.h"
#include "wire/text.h"

namespace karu::test {
namespace {

constexpr Ipv4Address kCamera = {127, 0, 0, 1};

// A text that is shorter than its field must have ended at a terminator inside it; one that fills
// the field has none.
void RequireTerminatedTexts(const NetworkIdentity& device) {
  for (const std::span<const char> field : std::initializer_list<std::span<const char>>{
           device.szVendor, device.szModelName, device.szName, device.szAddress,
           device.szSubnetMask, device.szGateway}) {
    Require(TextOf(field).size() < field.size(), "every text has its terminator");
  }
}

}  // namespace

std::vector<Bytes> Seeds() {
  return {samples::CameraAnnounce(), samples::RecorderAnnounce(), samples::InstallSuccess(),
          samples::Header(0x23), samples::Header(0x24)};
}

void Fuzz(ByteSpan input) {
  CScanState state;
  Datagram install{};
  // The camera announces itself and an install begins before the input is looked at, so that the
  // input can be taken for the answer to that install.
  state.OnDatagram(samples::CameraAnnounce(), kCamera, true);
  Require(state.BeginInstall(samples::InstallRequest(), install) == QAV_OK, "the install begins");

  const ByteSpan datagram = input.first(std::min(input.size(), install.size()));
  // The stranger's turn comes first. Were the camera's datagram handled before it, the install
  // might be over already, and the check would prove nothing.
  Require(!state.OnDatagram(datagram, {127, 0, 0, 9}, true).installed, "a stranger is ignored");
  const ScanReport report = state.OnDatagram(datagram, kCamera, true);
  if (report.installed) RequireTerminatedTexts(report.installed->record.device);
  if (report.found) {
    RequireTerminatedTexts(report.found->device);
    // The texts that came from the input now go the other way, into an install request. The result
    // is not checked, as such a device may well be refused.
    state.BeginInstall({report.found->device}, install);
  }
}

}  // namespace karu::test
