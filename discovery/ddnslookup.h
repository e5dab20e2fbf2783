#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/ddnsprotocol.h"
#include "platform/event.h"

namespace karu {

struct DdnsLocation {
  std::string address;
  uint32_t port;
  uint32_t webPort;
};

/// Finds a device by its DDNS id, with as many queries as that takes. One for each session thread.
class CDdnsLookup {
 public:
  /// Nothing when neither of the directory's services has an answer, or when `stop` was set.
  std::optional<DdnsLocation> Find(std::string_view ddnsID, const CEvent& stop);

 private:
  bool RunSeries(uint32_t mode, std::string_view ddnsID, const CEvent& stop);

  DdnsAnswer m_answer;  ///< Kept between tries and lookups, to fill the gaps of a later answer.
};

}  // namespace karu
