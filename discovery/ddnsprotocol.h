// The texts that pass between the library and the DDNS directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karu {

constexpr size_t kMaxDdnsAnswer = 127;

/// How one query ended. From kNoServerAddress down, the directory was not reached.
enum class DdnsResult : int16_t {
  kAnswered = 1,
  kStopped = 0,
  kNotSent = -1,
  kNoAnswer = -2,
  kUnknownID = -3,
  kBadAnswer = -4,
  kNoServerAddress = -1000,
  kNoSocket = -1001,
  kNoEvent = -1002,
  kEventNotBound = -1003,
  kConnectFailed = -1004,
  kConnectTimedOut = -1005,
};

/// The values of an answer, as texts. An answer that lacks one leaves it as it was.
struct DdnsAnswer {
  char szGetIP[24]{};
  char szGetPort[20]{};
  char szGetWebPort[20]{};
};

/// The id is cut to the 20 characters that the directory takes. Nothing when those hold a control
/// character, which could add lines of its own to the request.
std::optional<std::string> BuildDdnsRequest(std::string_view ddnsID);

/// False while what has been received stops in the middle of a line, unless the directory has
/// already said that it does not know the id.
bool IsDdnsAnswerComplete(std::string_view received);

/// kAnswered, kUnknownID or kBadAnswer. An unfinished last line counts like any other: the receiver
/// has waited for its end as long as it could.
DdnsResult ParseDdnsAnswer(std::string_view received, DdnsAnswer& answer);

/// The decimal number that a port text starts with; 0 when there is none.
uint32_t DdnsPortValue(const char* text);

}  // namespace karu
