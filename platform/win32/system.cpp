#include "platform/system.h"

#include <windows.h>

#include <utility>

#include "platform/clock.h"
#include "platform/win32/handle.h"

extern "C" [[gnu::used]] intptr_t karu_RunThread(karu::CSystemThread* thread) {
  return thread->Run();
}

namespace karu {
namespace {

/// During an unload no thread can finish exiting, so its handle cannot tell that it has left this
/// library's code. An event does, if setting it is the very last thing that the code does: this
/// is `return SetEvent(karu_RunThread(thread))` with the call made a jump, so that SetEvent, which
/// has the same signature, returns straight to the system.
[[gnu::naked]] DWORD WINAPI ThreadEntry(void* /*thread*/) {
  asm("pushl 4(%esp)\n"
      "call _karu_RunThread\n"
      "addl $4, %esp\n"
      "movl %eax, 4(%esp)\n"
      "jmp *__imp__SetEvent@4\n");
}

}  // namespace

void WriteToDebugger(const char* text) { OutputDebugStringA(text); }

uint32_t TickCount() { return GetTickCount(); }

uint32_t CurrentTime() {
  constexpr uint64_t kUnitsPerSecond = 10'000'000;
  constexpr uint64_t kSecondsFrom1601To1970 = 11'644'473'600;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t units = uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  return static_cast<uint32_t>(units / kUnitsPerSecond - kSecondsFrom1601To1970);
}

void SleepMs(uint32_t ms) { Sleep(ms); }

uintptr_t CurrentThreadId() { return GetCurrentThreadId(); }

bool CSystemThread::Start(std::function<void()> body) {
  m_body = std::move(body);
  m_leftEvent = FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (m_leftEvent == 0) return false;
  m_thread = FromHandle(CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr));
  if (m_thread == 0) CloseHandle(ToHandle(m_leftEvent));
  return m_thread != 0;
}

void CSystemThread::Join() {
  WaitForSingleObject(ToHandle(m_leftEvent), INFINITE);
  CloseHandle(ToHandle(m_leftEvent));
  CloseHandle(ToHandle(m_thread));
}

void CSystemThread::Abandon() {
  // The thread waits for the loader lock, before its start or inside the system or the host, and
  // would wake up in code that is gone.
  constexpr DWORD kTerminationMs = 1000;
  TerminateThread(ToHandle(m_thread), 0);
  WaitForSingleObject(ToHandle(m_thread), kTerminationMs);
  CloseHandle(ToHandle(m_leftEvent));
  CloseHandle(ToHandle(m_thread));
}

}  // namespace karu
