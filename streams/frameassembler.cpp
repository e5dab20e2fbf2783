/*
 * Cuts the byte stream of a media connection into packets and joins their payloads into frames.
 * Feed gathers a header, lets BeginPacket judge it, passes the payload on and lets EndPacket
 * decide whether a frame is complete. A half-read packet is kept in members, so a call may end at
 * any byte and the next one continues there. Damage sets m_dropping, which lasts until a packet
 * ends the frame.
 */
#include "streams/frameassembler.h"

#include <algorithm>

#include "platform/log.h"

namespace karu {
namespace {

constexpr size_t kMaxPacketSize = 1412;
constexpr size_t kMaxFrameSize = 0x80000;
constexpr size_t kMaxNvrFrameSize = 0x300000;
constexpr int kSequenceNumbers = 128;

ByteSpan TakeFront(ByteSpan& bytes, size_t atMost) {
  const ByteSpan front = bytes.first(std::min(atMost, bytes.size()));
  bytes = bytes.subspan(front.size());
  return front;
}

/// Type 0x8011 sends whole frames as one packet, with four more bits of length.
size_t PacketSize(const PacketHeader& header, DeviceType type) {
  const size_t highBits = type.IsType8011() ? Bits(header.flagByte, 0, 4) : 0;
  // With high bits of 1 and a length field of 0x0200 the packet has 0x10200 bytes, its header
  // included.
  return highBits << 16 | header.headerLength;
}

bool IsFrameCode(uint8_t code) {
  return code == kLiveFrameCode || code == kBackupFrameCode || code == kSearchFrameCode;
}

}  // namespace

CFrameAssembler::Outcome CFrameAssembler::Feed(ByteSpan& received, DeviceType type) {
  if (std::exchange(m_frameHandedOut, false)) m_frame.Clear();
  while (!received.empty()) {
    if (m_headerFill < m_header.size()) {
      if (!FillHeader(received)) break;
      if (!m_packet.hasMagic) {
        if (SkipByteInSearch()) continue;
        return Outcome::kOutOfStep;
      }
      BeginPacket(type);
    }

    // A packet without payload takes nothing here but still has to reach EndPacket, even when
    // `received` is empty by now.
    const ByteSpan payload = TakeFront(received, m_payloadLeft);
    m_payloadLeft -= payload.size();
    if (!m_dropping) m_frame.Append(payload);
    if (m_payloadLeft == 0 && EndPacket()) return Outcome::kFrame;
  }
  return Outcome::kNeedMore;
}

bool CFrameAssembler::FillHeader(ByteSpan& received) {
  const ByteSpan bytes = TakeFront(received, m_header.size() - m_headerFill);
  std::ranges::copy(bytes, std::span(m_header).subspan(m_headerFill).begin());
  m_headerFill += bytes.size();
  if (m_headerFill < m_header.size()) return false;
  m_packet = PacketHeader::Read(m_header);
  return true;
}

bool CFrameAssembler::SkipByteInSearch() {
  if (m_searchLeft == 0) return false;
  --m_searchLeft;
  // Moves the header up by one byte, so that FillHeader reads one more and the magic is tested at
  // the next offset.
  std::shift_left(m_header.begin(), m_header.end(), 1);
  --m_headerFill;
  return true;
}

void CFrameAssembler::BeginPacket(DeviceType type) {
  const size_t size = PacketSize(m_packet, type);
  const size_t maxFrameSize = type.IsTypeNvr() ? kMaxNvrFrameSize : kMaxFrameSize;
  m_endsFrame = (m_packet.flags & PacketHeader::kLastOfFrame) != 0;
  m_searchLeft = 0;

  if (size < PacketHeader::kSize || size > (type.IsType8011() ? maxFrameSize : kMaxPacketSize)) {
    Log("[KARU Error] Invalid Packet Size! (MediaSession)\n");
    // m_payloadLeft is 0 at this point, so the packet ends at once and the search begins right
    // behind its header.
    m_searchLeft = std::max(size, kMaxPacketSize);
    return DropFrame();
  }
  m_payloadLeft = size - PacketHeader::kSize;

  if (!IsFrameCode(m_packet.code)) {
    Log("[KARU Error] Invalid Slice Packet Payload! (MediaSession) [%s]\n", m_address.c_str());
    // It may be a stranger in the middle of a frame, whose end is then still to come.
    if (m_dropping || !m_frame.Frame().empty()) m_endsFrame = false;
    // With no frame under way, the stranger's own last-of-frame flag stands and can end the drop
    // with this packet.
    return DropFrame();
  }
  if (m_dropping) return;

  if (m_frame.Frame().size() + m_payloadLeft > maxFrameSize) {
    Log("[KARU Error] Frame Too Large! (MediaSession) [%s]\n", m_address.c_str());
    return DropFrame();
  }
  if (type.IsTypeNvr() && !m_endsFrame) CheckSequence();
}

void CFrameAssembler::CheckSequence() {
  const int expected = m_nextSequence;
  // After 127 comes 0, because m_nextSequence is then 128 and 128 % 128 is 0.
  if (m_packet.sequence != expected % kSequenceNumbers) {
    Log("[KARU Error] VYQ/VYM invalid Packet Sequence! [Expect:%d, Current:%d]\n", expected,
        m_packet.sequence);
    return DropFrame();
  }
  m_nextSequence = m_packet.sequence + 1;
}

void CFrameAssembler::DropFrame() {
  m_dropping = true;
  m_frame.Clear();
}

/// True when the packet has completed a frame.
bool CFrameAssembler::EndPacket() {
  m_headerFill = 0;
  if (!m_endsFrame) return false;
  m_nextSequence = 0;
  // The end of a lost frame yields nothing, but lets the next frame start afresh.
  m_frameHandedOut = !std::exchange(m_dropping, false);
  return m_frameHandedOut;
}

}  // namespace karu
