#include "discovery/ddnsprotocol.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "wire/text.h"

namespace karu {
namespace {

constexpr size_t kMaxIDLength = 20;
constexpr std::string_view kStatusOk = "QVDP/0.3 200 OK";
constexpr std::string_view kStatusUnknownID = "QVDP/0.3 400 No ID Exist";
constexpr std::string_view kLineEnds = "\r\n";

constexpr bool IsControl(unsigned char character) { return character < ' ' || character == 0x7F; }

constexpr bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// The key may stand anywhere in the line, but the value is always taken from where it would be
/// after a leading key and one space.
bool ReadValue(std::string_view line, std::string_view key, std::span<char> value) {
  if (!Contains(line, key)) return false;
  SetText(value, line.substr(std::min(line.size(), key.size() + 1)));
  return true;
}

void ReadLine(std::string_view line, DdnsAnswer& answer) {
  if (ReadValue(line, "IP:", answer.szGetIP)) return;
  if (ReadValue(line, "STREAM_PORT:", answer.szGetPort)) return;
  ReadValue(line, "WEB_PORT:", answer.szGetWebPort);
}

}  // namespace

std::optional<std::string> BuildDdnsRequest(std::string_view ddnsID) {
  const std::string_view sent = ddnsID.substr(0, kMaxIDLength);
  if (std::ranges::any_of(sent, IsControl)) return std::nullopt;
  return std::string("DIRGETSVRINFO QVDP/0.3\r\nID: ").append(sent).append("\r\n\r\n");
}

bool IsDdnsAnswerComplete(std::string_view received) {
  const bool terminated = TextOf(received).size() < received.size();
  return terminated || received.ends_with('\r') || received.ends_with('\n') ||
         Contains(received, kStatusUnknownID);
}

DdnsResult ParseDdnsAnswer(std::string_view received, DdnsAnswer& answer) {
  std::string_view text = TextOf(received);
  if (Contains(text, kStatusUnknownID)) return DdnsResult::kUnknownID;
  if (!Contains(text, kStatusOk)) return DdnsResult::kBadAnswer;

  for (size_t end = 0; (end = text.find_first_of(kLineEnds)) != std::string_view::npos;) {
    ReadLine(text.substr(0, end), answer);
    text.remove_prefix(end + 1);
  }
  ReadLine(text, answer);
  return DdnsResult::kAnswered;
}

uint32_t DdnsPortValue(const char* text) {
  // Not atoi, whose result for a long row of digits is undefined.
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<uint32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace karu
