#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "streams/framebuffer.h"
#include "wire/bytes.h"
#include "wire/devicetype.h"
#include "wire/packet.h"

namespace karu {

constexpr uint8_t kLiveFrameCode = 0x12;
constexpr uint8_t kBackupFrameCode = 0x22;
constexpr uint8_t kSearchFrameCode = 0x24;  ///< Also a network recorder's backup frames.

/// Joins the packets of one media connection into frames. What comes out does not depend on how
/// the bytes were cut. A damaged frame is logged, and dropped through its last packet.
class CFrameAssembler {
 public:
  enum class Outcome : uint8_t {
    kNeedMore,
    kFrame,      ///< Frame and LastPacket hold it, until the next Feed.
    kOutOfStep,  ///< No packet begins where one must. Only a new connection helps.
  };

  /// The address is for the log.
  explicit CFrameAssembler(std::string address) : m_address(std::move(address)) {}

  /// Takes bytes off the front of `received` until there is an outcome.
  Outcome Feed(ByteSpan& received, DeviceType type);

  /// Whether some of a frame has come, and the rest has not.
  bool IsWithinFrame() const {
    return m_headerFill > 0 || (!m_frameHandedOut && !m_frame.Frame().empty());
  }

  CFrameBuffer& Frame() { return m_frame; }
  const PacketHeader& LastPacket() const { return m_packet; }

 private:
  bool FillHeader(ByteSpan& received);
  bool SkipByteInSearch();
  void BeginPacket(DeviceType type);
  void CheckSequence();
  void DropFrame();
  bool EndPacket();

  const std::string m_address;
  CFrameBuffer m_frame;
  bool m_frameHandedOut = false;
  bool m_dropping = false;  ///< The packets that come belong to a frame that is lost.
  uint8_t m_nextSequence = 0;

  std::array<uint8_t, PacketHeader::kSize> m_header{};
  size_t m_headerFill = 0;
  PacketHeader m_packet{};
  size_t m_payloadLeft = 0;
  bool m_endsFrame = false;

  /// After a length that cannot be trusted: how far the next header may be searched for.
  size_t m_searchLeft = 0;
};

}  // namespace karu
