#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace karu {

/// Which positions end a movement, and which thread raises each end.
///
/// A movement's start event is raised by the host's thread that sent its request, and its end
/// event by the session's thread at a later position. A position decides at once whether it ends
/// a movement, but while a start is under way its end event is left to the last start to return;
/// so neither thread waits for the other's sink call, and no end comes before its start.
///
/// A query for a move makes the next position its answer, which ends nothing. A position that
/// comes while such a query is being sent is that answer if the send succeeds, and is judged as if
/// the query had never been made if it fails; only the query's thread knows which, so it decides
/// when its send returns. A failed query thus changes nothing.
///
/// Not thread-safe: the session keeps it under a lock.
class CMovements {
 public:
  /// Before a start's request is sent; gives the start's number.
  uint64_t Start(bool isQueryForMove);

  /// Once the start's send has returned and its start event has been raised, if any; gives how
  /// many end events its thread is to raise now.
  uint32_t EndStart(uint64_t start, bool wasSent);

  /// At each position read; gives how many end events the reading thread is to raise now.
  uint32_t OnPosition();

 private:
  /// A query for a move whose send has not returned.
  struct Query {
    bool isAnswered = false;  ///< A position has come since it began.
    uint64_t decides = 0;     ///< The position whose end its send decides, 0 for none.
  };

  void OnQueryReturned(uint64_t start, bool wasSent);
  uint32_t TakeEnds() { return m_starting == 0 ? std::exchange(m_endsDue, 0) : 0; }

  uint64_t m_lastStart = 0;
  uint64_t m_lastPosition = 0;
  uint32_t m_starting = 0;  ///< From before their request is sent to the return of their event.
  uint32_t m_endsDue = 0;   ///< End events held back meanwhile.
  /// A query for a move went out: the next position is its answer.
  bool m_positionForMove = false;
  std::map<uint64_t, Query> m_queries;  ///< By their start.
};

}  // namespace karu
