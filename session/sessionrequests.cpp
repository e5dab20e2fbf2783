#include "session/sessionrequests.h"

#include <array>

#include "wire/text.h"

namespace karu {
namespace {

/// The devices take no more, and expect no terminator.
using Credential = std::array<char, 8>;

Credential ToCredential(std::string_view text) {
  Credential credential;
  FillField(credential, text);
  return credential;
}

}  // namespace

Request LoginRequest(LoginMode mode, std::string_view userId, std::string_view password) {
  constexpr Field<uint8_t> kMode{1};
  constexpr Field<Credential> kPassword{2};
  constexpr Field<Credential> kUserId{10};
  Request request{0x71, Request::kCommand, Bytes(kUserId.End())};
  ByteWriter(request.data)
      .Set(kMode, mode)
      .Set(kPassword, ToCredential(password))
      .Set(kUserId, ToCredential(userId));
  return request;
}

Request HeartBeatRequest() { return {0x7D, Request::kCommand, Bytes(8)}; }

Request ObjectListRequest() { return {0x73, Request::kHeaderOnly}; }

Request TalkRequest(bool on) {
  constexpr uint8_t kOn = 1;
  constexpr uint8_t kOff = 2;
  return {0x6B, Request::kCommand, {on ? kOn : kOff, 0}};
}

Request AlarmOutRequest(uint8_t port, bool on) {
  constexpr uint8_t kOn = 0;
  constexpr uint8_t kOff = 1;
  return {0x63, Request::kCommand, {on ? kOn : kOff, port}};
}

Request AudioRequest(ByteSpan audio) {
  return {0x6D, Request::kStreamData, Bytes(audio.begin(), audio.end())};
}

}  // namespace karu
