// What the tests of searches, playback and backup share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/plugin/fixture.h"
#include "tests/support/dates.h"

namespace karu::test {

constexpr AuthorityBlock kGet{1, AUTHORITY_GET};
constexpr AuthorityBlock kRelease{1, AUTHORITY_RELEASE};

/// The object id of a simulated recorder.
inline Bytes RecorderID() { return Hex("01 021122334455 01 00 00"); }

/// Compares the whole packet: the flags, the code, and what follows the header.
inline void ExpectRequest(const Packet& packet, std::string_view flagsAndCode,
                          std::string_view payload = "") {
  EXPECT_EQ(ToHex(packet.bytes), ToHex(Join(Hex("'KXMT' 00 30 0C00"), Hex(flagsAndCode),
                                            Bytes{0, packet.from->SessionByte()}, Hex(payload))));
}

inline void ExpectMediaEvent(const Record& event, MediaEventKind kind, uint32_t mediaID,
                             MediaStreamKind stream, int32_t value = 1) {
  Bytes expected(32);
  Put32(expected, 0, kind);
  Put32(expected, 8, mediaID);
  Put32(expected, 12, stream);
  Put32(expected, 16, static_cast<uint32_t>(value));
  Put(expected, 20, RecorderID());
  EXPECT_EQ(event.code, 105U);
  EXPECT_EQ(ToHex(event.data), ToHex(expected));
}

class RecorderTest : public PluginTest {
 protected:
  /// Runs `test` on a DVR and on a network recorder, each connected to a new m_device.
  template <typename Test>
  void OnBothKinds(Test test) {
    for (const uint16_t model : {kDvr, kNvr}) {
      SCOPED_TRACE(model == kNvr ? "NVR" : "DVR");
      m_log.Clear();
      test(Connect(model), model == kNvr);
      if (HasFailure()) return;
      StartOver();
    }
  }

  /// Returns once the session's media connections are up, too.
  void GetAuthority(const CSimulatedDevice& device) {
    const size_t earlier = device.Connections(Port::kMedia, Role::kSearch).size();
    m_device.GetAuthority();
    device.WaitForMedia(Role::kSearch, earlier + (device.Settings().objects.model == kNvr ? 1 : 0));
  }

  /// Returns once the session has handled all that was sent to it before.
  void AwaitReplies(CConnection& control) {
    constexpr std::string_view kLine = "Unknown Response (0xEE)\r\n";
    const size_t earlier = m_log.Count(kLine);
    control.Reply(0xEE);
    m_log.WaitFor(kLine, earlier + 1);
  }

  /// Whether all but the device session's connection come to an end.
  static bool HangsUp(const CSimulatedDevice& device) {
    return Eventually([&] { return device.OpenConnections() == 1; });
  }
};

}  // namespace karu::test
