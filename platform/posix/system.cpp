#include "platform/system.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/clock.h"

namespace karu {

void WriteToDebugger(const char* text) {
  // One write, so that the lines of two threads do not mix. A line that fails has nowhere to go.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

uint32_t CurrentTime() { return static_cast<uint32_t>(std::time(nullptr)); }

void SleepMs(uint32_t ms) {
  timespec rest{.tv_sec = ms / 1000, .tv_nsec = long{ms % 1000} * 1'000'000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

uintptr_t CurrentThreadId() { return pthread_self(); }

bool CSystemThread::Start(std::function<void()> body) {
  m_body = std::move(body);
  const auto entry = [](void* self) -> void* {
    static_cast<CSystemThread*>(self)->Run();
    return nullptr;
  };
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, entry, this) != 0) return false;
  m_thread = static_cast<intptr_t>(thread);
  return true;
}

void CSystemThread::Join() { pthread_join(static_cast<pthread_t>(m_thread), nullptr); }

void CSystemThread::Abandon() { pthread_detach(static_cast<pthread_t>(m_thread)); }

}  // namespace karu
