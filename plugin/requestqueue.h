#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include "platform/event.h"
#include "platform/lock.h"
#include "session/pendingrequest.h"

namespace karu {

/// The unanswered commands of all devices, oldest first. Whoever takes a request out answers it, so
/// none is answered twice. For any thread; it calls nothing under its lock.
class CRequestQueue {
 public:
  /// Names one entry, whatever id the host gave it.
  using Ticket = uint64_t;

  struct Entry {
    Ticket ticket;
    kr_request_t request;
    /// A calendar or day search that has been sent. The mark leaves the queue with its request.
    bool isOut = false;
  };

  Ticket AddRequest(kr_request_t request);
  std::optional<kr_request_t> Withdraw(Ticket ticket);

  // See ISessionOwner.
  std::optional<kr_request_t> TakeMatching(uint32_t deviceID, RequestKey key);
  std::optional<kr_request_t> FindNth(uint32_t deviceID, qav_cmd_t cmd, size_t n);
  std::vector<kr_request_t> TakeAnsweredSearches(uint32_t deviceID, qav_cmd_t cmd);
  void RemoveMatching(uint32_t deviceID, qav_cmd_t cmd);
  void RemoveAllOfDevice(uint32_t deviceID);

  // For the worker.

  /// Waits until a pass is due, or until `stop`.
  void WaitForPass(const CEvent& stop);

  /// Drops at most one request that has expired, and gives the deferred one whose turn it is.
  std::optional<Entry> BeginPass(uint32_t now);

  /// False when the request has left the queue meanwhile.
  bool MarkOut(Ticket ticket);

 private:
  CLock m_csRequest;
  std::list<Entry> m_lstRequest;
  Ticket m_lastTicket = 0;
  CEvent m_wake;  ///< Set and reset under the lock.
};

/// A command in the queue, which is withdrawn again unless it is seen to have started. One that was
/// left behind would take the reply that belongs to the next command of its kind.
class [[nodiscard]] CQueuedCommand {
 public:
  CQueuedCommand(CRequestQueue& queue, const kr_request_t& request)
      : m_queue(queue), m_ticket(queue.AddRequest(request)) {}
  ~CQueuedCommand() {
    if (!m_kept) Withdraw();
  }
  CQueuedCommand(const CQueuedCommand&) = delete;
  CQueuedCommand& operator=(const CQueuedCommand&) = delete;

  CRequestQueue::Ticket Keep() {
    m_kept = true;
    return m_ticket;
  }

  /// Passes the status on.
  CommandStatus KeepIfOk(CommandStatus status) {
    m_kept = status == QAV_OK;
    return status;
  }

  /// Nothing when it has been answered or dropped already.
  std::optional<kr_request_t> Withdraw() { return m_queue.Withdraw(m_ticket); }

 private:
  CRequestQueue& m_queue;
  const CRequestQueue::Ticket m_ticket;
  bool m_kept = false;
};

}  // namespace karu
