// The answer of the DDNS directory.
#include <string>

#include "discovery/ddnsprotocol.h"
#include "tests/fuzz/fuzzer.h"
#include "wire/text.h"

namespace karu::test {

std::vector<Bytes> Seeds() {
  return {TextBytes("QVDP/0.3 200 OK\r\nIP: 127.0.0.1\r\nSTREAM_PORT: 4520\r\nWEB_PORT: 80\r\n"),
          TextBytes("QVDP/0.3 400 No ID Exist\r\n")};
}

void Fuzz(ByteSpan input) {
  // The parser gets at most kMaxDdnsAnswer bytes, however long the input is.
  const ByteSpan received = input.first(std::min(input.size(), kMaxDdnsAnswer));
  const std::string text(received.begin(), received.end());
  DdnsAnswer answer;
  ParseDdnsAnswer(text, answer);
  // A text as long as its array would have left no room for the terminator.
  Require(TextOf(answer.szGetIP).size() < sizeof(answer.szGetIP), "the address is terminated");
  // The port values are dropped; the calls are there to run the conversion on whatever the parser
  // stored.
  DdnsPortValue(answer.szGetPort);
  DdnsPortValue(answer.szGetWebPort);
}

}  // namespace karu::test
