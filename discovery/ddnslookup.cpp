#include "discovery/ddnslookup.h"

#include "discovery/ddnsclient.h"

namespace karu {
namespace {

constexpr uint32_t kModes[] = {0, 1};
constexpr uint32_t kTriesPerSeries = 10;
constexpr uint32_t kRetryPauseMs = 100;

/// A directory that cannot be reached is slow to fail, so it is given up sooner.
constexpr uint32_t TriesUsedBy(DdnsResult result) {
  return result <= DdnsResult::kNoServerAddress ? 4 : 1;
}

}  // namespace

std::optional<DdnsLocation> CDdnsLookup::Find(std::string_view ddnsID, const CEvent& stop) {
  for (const uint32_t mode : kModes) {
    if (!stop.IsSet() && RunSeries(mode, ddnsID, stop)) {
      return DdnsLocation{.address = m_answer.szGetIP,
                          .port = DdnsPortValue(m_answer.szGetPort),
                          .webPort = DdnsPortValue(m_answer.szGetWebPort)};
    }
  }
  return std::nullopt;
}

bool CDdnsLookup::RunSeries(uint32_t mode, std::string_view ddnsID, const CEvent& stop) {
  for (uint32_t tries = 0; tries < kTriesPerSeries;) {
    const DdnsResult result =
        CDdnsClient::GetInstance()->GetIPfromOmbrixDDNS(mode, ddnsID, m_answer, stop);
    if (result == DdnsResult::kAnswered && DdnsPortValue(m_answer.szGetPort) != 0) return true;
    if (result == DdnsResult::kUnknownID || stop.Wait(kRetryPauseMs)) return false;
    tries += TriesUsedBy(result);
  }
  return false;
}

}  // namespace karu
