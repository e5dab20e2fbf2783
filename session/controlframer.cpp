#include "session/controlframer.h"

namespace karu {
namespace {

constexpr uint16_t kPayloadLengthMask = 0x7FFF;

}  // namespace

void CControlFramer::Append(ByteSpan received) {
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_consumed));
  m_consumed = 0;
  m_buffer.insert(m_buffer.end(), received.begin(), received.end());
}

std::optional<ControlPacket> CControlFramer::Next() {
  const ByteSpan bytes = ByteSpan(m_buffer).subspan(m_consumed);
  if (bytes.size() < PacketHeader::kSize) return std::nullopt;

  const PacketHeader header = PacketHeader::Read(bytes);
  if (!header.hasMagic) return DropAll();
  if ((header.flags & PacketHeader::kHasPayload) == 0) {
    m_consumed += PacketHeader::kSize;
    return ControlPacket{header, {}};
  }

  const ByteReader in(bytes);
  if (!in.Has(PacketHeader::kPayloadLength)) return std::nullopt;
  const size_t dataOffset = PacketHeader::kPayloadLength.End();
  const size_t size = PacketHeader::kSize + (in[PacketHeader::kPayloadLength] & kPayloadLengthMask);
  if (size < dataOffset) return DropAll();
  if (bytes.size() < size) return std::nullopt;
  m_consumed += size;
  return ControlPacket{header, bytes.first(size).subspan(dataOffset)};
}

std::nullopt_t CControlFramer::DropAll() {
  m_consumed = m_buffer.size();
  return std::nullopt;
}

}  // namespace karu
