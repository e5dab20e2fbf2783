#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "karu/media.h"
#include "streams/frameheader.h"
#include "wire/bytes.h"

namespace karu {

/// Holds one frame, with room before it, so that the host's record is made in place and a picture
/// is copied only once. It grows to the largest frame of its stream and then allocates no more.
class CFrameBuffer {
 public:
  void Clear() { m_bytes.resize(kHeadroom); }
  void Append(ByteSpan bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
  ByteSpan Frame() const { return ByteSpan(m_bytes).subspan(kHeadroom); }

  /// Turns the frame into `header` followed by `data`, which lies within the frame's data.
  template <class Record>
  Record* MakeRecord(const Record& header, ByteSpan data) {
    static_assert(sizeof(Record) <= kHeadroom + FrameHeader::kSize);
    uint8_t* const behindHeader = m_bytes.data() + sizeof(Record);
    if (data.data() != behindHeader) std::memmove(behindHeader, data.data(), data.size());
    return new (m_bytes.data()) Record(header);
  }

 private:
  static constexpr size_t kHeadroom = sizeof(VideoFrameRecord) - FrameHeader::kSize;

  Bytes m_bytes = Bytes(kHeadroom);
};

}  // namespace karu
