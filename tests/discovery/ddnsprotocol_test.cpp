#include "discovery/ddnsprotocol.h"

#include <gtest/gtest.h>

#include <string>

namespace karu {
namespace {

using namespace std::string_literals;

TEST(DdnsProtocol, ARequestCarries20CharactersAndNoControlCharacter) {
  EXPECT_EQ(BuildDdnsRequest("%s caf\xE9 890123456789XY"),
            "DIRGETSVRINFO QVDP/0.3\r\nID: %s caf\xE9 890123456789\r\n\r\n");
  // What is cut off is never sent, so it is not looked at.
  EXPECT_EQ(BuildDdnsRequest("12345678901234567890\t\r\n"),
            "DIRGETSVRINFO QVDP/0.3\r\nID: 12345678901234567890\r\n\r\n");
  for (const char* id : {"a\r\nID: b", "a\tb", "\x1F", "a\x7F", "1234567890123456789\n"}) {
    EXPECT_FALSE(BuildDdnsRequest(id)) << id;
  }
}

TEST(DdnsProtocol, AnswersReplaceOnlyTheValuesThatTheyCarry) {
  const std::string ok = "QVDP/0.3 200 OK\r\n";
  const struct {
    std::string text;
    int result;
    std::string values;
  } cases[] = {
      {ok + "WEB_PORT: 80\r\nIP: 10.1.2.3\nSTREAM_PORT: 4520\r", 1, "10.1.2.3|4520|80"},
      {ok + "TTL: 5\r\n", 1, "a|b|c"},
      {ok + "IP:\r\nWEB_PORT: 1\r\nWEB_PORT: 2\r\n", 1, "|b|2"},
      {ok + "IP: 123456789012345678901234\r\nSTREAM_PORT: 12345678901234567890\r\n", 1,
       "12345678901234567890123|1234567890123456789|c"},
      {ok + "STREAM_PORT:4520\r\nWEB_PORT: IP: 1\r\n", 1, "PORT: IP: 1|520|c"},
      {ok + "IP: 1\r\nSTREAM_PORT: 45", 1, "1|45|c"},
      {ok + "IP: 1\0\r\nSTREAM_PORT: 45\r\n"s, 1, "1|b|c"},
      {ok + "IP: 1\r\nQVDP/0.3 400 No ID Exist", -3, "a|b|c"},
      {"QVDP/0.3 500 Busy\r\nIP: 1\r\n", -4, "a|b|c"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    DdnsAnswer answer{"a", "b", "c"};
    EXPECT_EQ(static_cast<int>(ParseDdnsAnswer(row.text, answer)), row.result);
    EXPECT_EQ(answer.szGetIP + "|"s + answer.szGetPort + "|" + answer.szGetWebPort, row.values);
  }
}

TEST(DdnsProtocol, OnlyAnUnfinishedLineThatMattersIsWaitedFor) {
  EXPECT_FALSE(IsDdnsAnswerComplete("QVDP/0.3 200 OK\r\nSTREAM_PORT: 45"));
  for (const std::string& text :
       {"WEB_PORT: 80\r"s, "WEB_PORT: 80\n"s, "WEB_PORT: 80\r\n\0"s, "QVDP/0.3 400 No ID Exist"s}) {
    EXPECT_TRUE(IsDdnsAnswerComplete(text)) << text;
  }
}

TEST(DdnsProtocol, APortIsTheDecimalNumberThatItsTextStartsWith) {
  EXPECT_EQ(DdnsPortValue(" 04520 tcp"), 4520U);
  EXPECT_EQ(DdnsPortValue("0x50"), 0U);
  EXPECT_EQ(DdnsPortValue("9999999999999999999"), 0x7FFFFFFFU);
}

}  // namespace
}  // namespace karu
