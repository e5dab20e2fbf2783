/*
 * Runs the library's tasks on the calling thread. Starting a task only queues it; RunTasks then
 * works through the queue from the front, including what the running tasks add. TCP sockets
 * connect at once and hand out the control or the media script, depending on the port, until it is
 * used up and the connection counts as closed. The queue, the script, the clock and the count of
 * locks are globals, so a run has to empty the queue before another stage begins.
 */
#include "tests/fuzz/scriptedplatform.h"

#include <algorithm>
#include <list>
#include <utility>

#include "platform/lock.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "platform/taskthread.h"
#include "session/connection.h"
#include "tests/fuzz/fuzzer.h"

namespace karu {
namespace {

struct Job {
  // Serves only to tell whose job this is and is not dereferenced, since the thread object may be
  // gone before its job's turn comes.
  const void* thread;
  CTaskThread::Task task;
  std::shared_ptr<CEvent> stop = std::make_shared<CEvent>();
};

// A list, because RunTasks holds a reference to the first job while that job's task may append
// others.
std::list<Job> g_jobs;  // The first may be running.
test::Script g_script;
// All TCP sockets share this, and each connect replaces it, so what one connection left unread is
// gone once another connects.
ByteSpan g_unreceived;
uint32_t g_tick = 0;
int g_locksHeld = 0;

}  // namespace

void test::RunTasks(const Script& script) {
  g_script = script;
  g_tick = 0;
  // A job leaves the queue only after its task has returned, so that a Stop from inside the task
  // still finds it and sets its signal.
  for (; !g_jobs.empty(); g_jobs.pop_front()) {
    const Job& job = g_jobs.front();
    // A job that was stopped before its turn is passed over without being run.
    if (!job.stop->IsSet()) job.task(job.stop);
  }
}

bool test::IsAnyLockHeld() { return g_locksHeld > 0; }

// Threads

struct CTaskThread::State {};
CTaskThread::CTaskThread(CActivity /*group*/) {}
CTaskThread::~CTaskThread() = default;
// There is nothing to wait for: a queued job could not run while its only thread stood here.
void CTaskThread::Join() {}

bool CTaskThread::Start(Task task) {
  // Stops the thread's earlier jobs first, so one that has not begun is replaced by the new task.
  Stop();
  g_jobs.push_back({this, std::move(task)});
  return true;
}

void CTaskThread::Stop() {
  for (const Job& job : g_jobs) {
    if (job.thread == this) job.stop->Set();
  }
}

uintptr_t CurrentThreadId() { return 1; }
bool CSystemThread::Start(std::function<void()> /*body*/) {
  return false;
}  // NOLINT(performance-*)
void CSystemThread::Join() { m_thread = 0; }
void CSystemThread::Abandon() {}

// Locks and events

void CLock::Lock() {
  // The first byte of the native storage is the flag. On a single thread a second Lock would hang
  // for good; here it ends the run with a message.
  test::Require(std::exchange(m_native.bytes[0], std::byte{1}) == std::byte{0},
                "no lock is taken twice");
  ++g_locksHeld;
}

void CLock::Unlock() {
  m_native.bytes[0] = {};
  --g_locksHeld;
}

void CCondition::Wait(CLock& /*held*/, uint32_t /*timeoutMs*/) {
  test::Require(false, "no thread waits for itself");
}
void CCondition::NotifyAll() {}

CEvent::CEvent() : m_native(0) {}
CEvent::~CEvent() = default;
void CEvent::Set() { m_set = true; }
void CEvent::Reset() { m_set = false; }

/// A wait for the next connection ends the task instead.
bool CEvent::WaitUnless(const CEvent& /*stop*/, uint32_t timeoutMs) const {
  // A shorter wait returns at once and reports only whether the event is set.
  return IsSet() || timeoutMs >= kReconnectPauseMs;
}

// Clocks and the log

/// Fast enough for heartbeats and repeats to come due.
uint32_t TickCount() { return g_tick += 40; }
uint32_t CurrentTime() { return 1300000000; }
void SleepMs(uint32_t /*ms*/) {}
void WriteToDebugger(const char* /*text*/) {}

// Sockets

CSocketLibrary::CSocketLibrary() = default;
CSocketLibrary::~CSocketLibrary() = default;
std::optional<Ipv4Address> LookUpHost(const std::string& /*name*/) { return std::nullopt; }
std::optional<Ipv4Address> ParseAddress(const std::string& /*text*/) { return Ipv4Address{}; }

CSocket::~CSocket() = default;
OpenStatus CSocket::Create(Protocol /*protocol*/) { return OpenStatus::kOpened; }
void CSocket::WaitUntil(Readiness /*readiness*/, uint32_t /*timeoutMs*/, const CEvent& /*stop*/) {}

std::optional<IoResult> CTcpSocket::StartConnect(Endpoint peer) {
  // Any port but kScriptedPort gets the media script.
  g_unreceived = peer.port == test::kScriptedPort ? g_script.control : g_script.media;
  return IoResult{IoStatus::kDone};
}

std::optional<IoResult> CTcpSocket::FinishConnect(uint32_t /*timeoutMs*/, const CEvent& /*stop*/) {
  return IoResult{IoStatus::kDone};
}

std::optional<IoResult> CTcpSocket::TrySend(ByteSpan bytes) {
  return IoResult{IoStatus::kDone, bytes.size()};
}

std::optional<IoResult> CTcpSocket::TryReceive(std::span<uint8_t> buffer) {
  // With 4000 bytes left, a cut of 1601 and a larger buffer, the receives bring 1601, 1601 and 798
  // bytes, and the next one reports the close.
  const size_t count = std::min({buffer.size(), g_unreceived.size(), g_script.cut});
  std::copy_n(g_unreceived.begin(), count, buffer.begin());
  g_unreceived = g_unreceived.subspan(count);
  return IoResult{count > 0 ? IoStatus::kDone : IoStatus::kClosed, count};
}

size_t CTcpSocket::Available() const { return g_unreceived.size(); }
void CTcpSocket::SetReceiveBufferSize(int /*bytes*/) {}
void CTcpSocket::Shutdown() {}

std::optional<IoResult> CUdpSocket::TryReceiveFrom(std::span<uint8_t> /*buffer*/,
                                                   Ipv4Address& /*sender*/) {
  return IoResult{IoStatus::kFailed};
}

}  // namespace karu
