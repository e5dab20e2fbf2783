#include "session/controlframer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/bytes.h"

namespace karu {
namespace {

using test::Hex;
using test::Join;
using test::ToHex;

/// "code:data" of each packet that the bytes complete.
std::string Feed(CControlFramer& framer, ByteSpan bytes) {
  framer.Append(bytes);
  std::string packets;
  while (const std::optional<ControlPacket> packet = framer.Next()) {
    packets += "[" + ToHex({&packet->header.code, 1}) + ":" + ToHex(packet->data) + "]";
  }
  return packets;
}

TEST(ControlFramer, GivesTheSamePacketsWhereverTheStreamIsCut) {
  const Bytes stream =
      Hex("'KXMT' 00 00 0C00 19 01 00 00 0500 AA BB CC"
          "'KXMT' 00 00 0C00 18 02 00 00"
          "'KXMT' 00 00 0C00 19 03 00 00 0200"
          "'KXMT' FF FF FFFF 11 04 FF FF 0680 'KXMT'"  // Neither length's spare bits count.
          "'KXMT' 00 00 0C00 18 05 00 00");
  const ByteSpan all = stream;
  for (size_t first = 0; first <= all.size(); ++first) {
    for (size_t second = first; second <= all.size(); ++second) {
      CControlFramer framer;
      std::string packets = Feed(framer, all.first(first));
      packets += Feed(framer, all.subspan(first, second - first));
      packets += Feed(framer, all.subspan(second));
      ASSERT_EQ(packets, "[01:AA BB CC][02:][03:][04:4B 58 4D 54][05:]") << first << " " << second;
      ASSERT_EQ(framer.Buffered(), 0U);
    }
  }
}

TEST(ControlFramer, DropsAllThatIsBufferedBehindBytesThatAreNoPacket) {
  const Bytes good = Hex("'KXMT' 00 00 0C00 18 01 00 00");
  for (const char* bad :
       {"00", "'KXMX' 00 00 0C00 18 02 00 00", "'KXMT' 00 00 0C00 19 02 00 00 0000",
        "'KXMT' 00 00 0C00 19 02 00 00 0100", "'KXMT' 00 00 0C00 19 02 00 00 0180"}) {
    SCOPED_TRACE(bad);
    CControlFramer framer;
    EXPECT_EQ(Feed(framer, Join(good, Hex(bad), good)), "[01:]");
    EXPECT_EQ(Feed(framer, good), "[01:]");
  }
}

}  // namespace
}  // namespace karu
