#include "streams/live/movements.h"

#include <algorithm>

namespace karu {

uint64_t CMovements::Start(bool isQueryForMove) {
  const uint64_t start = ++m_lastStart;
  if (isQueryForMove) m_queries.emplace(start, Query{});
  ++m_starting;
  return start;
}

uint32_t CMovements::EndStart(uint64_t start, bool wasSent) {
  OnQueryReturned(start, wasSent);
  --m_starting;
  return TakeEnds();
}

uint32_t CMovements::OnPosition() {
  const bool isAnswer = std::exchange(m_positionForMove, false);
  const uint64_t position = ++m_lastPosition;
  bool isUndecided = false;
  for (auto& [start, query] : m_queries) {
    if (std::exchange(query.isAnswered, true)) continue;
    // Answering a query that went out before, it is also the answer of those still going out.
    if (isAnswer) continue;
    query.decides = position;
    isUndecided = true;
  }
  if (!isAnswer && !isUndecided) ++m_endsDue;
  return TakeEnds();
}

void CMovements::OnQueryReturned(uint64_t start, bool wasSent) {
  const auto returned = m_queries.find(start);
  if (returned == m_queries.end()) return;
  const Query query = returned->second;
  m_queries.erase(returned);
  if (wasSent && !query.isAnswered) m_positionForMove = true;
  if (query.decides == 0) return;
  if (wasSent) {
    // Its answer ends nothing, whatever the other queries that met it do.
    for (auto& [other, pending] : m_queries) {
      if (pending.decides == query.decides) pending.decides = 0;
    }
    return;
  }
  const bool isStillOpen = std::ranges::any_of(
      m_queries, [&](const auto& pending) { return pending.second.decides == query.decides; });
  if (!isStillOpen) ++m_endsDue;
}

}  // namespace karu
