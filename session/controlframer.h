#pragma once

#include <cstddef>
#include <optional>

#include "wire/bytes.h"
#include "wire/packet.h"

namespace karu {

struct ControlPacket {
  PacketHeader header;
  ByteSpan data;  ///< What follows the payload length.
};

/// Cuts the byte stream of a control connection into packets.
class CControlFramer {
 public:
  /// Ends the life of the packets handed out so far.
  void Append(ByteSpan received);

  /// The next whole packet. Bytes that begin no valid packet are dropped with all behind them.
  std::optional<ControlPacket> Next();

  size_t Buffered() const { return m_buffer.size() - m_consumed; }

 private:
  std::nullopt_t DropAll();

  Bytes m_buffer;
  size_t m_consumed = 0;
};

}  // namespace karu
