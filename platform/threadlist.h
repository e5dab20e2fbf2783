// Every system thread of the library, so that none is left when its code is unloaded. For starting
// and stopping work, use CTaskThread.
#pragma once

#include <cstdint>
#include <functional>

namespace karu {

/// False when the system has no thread to give. `body` calls RetireThisThread before it returns.
bool StartThread(std::function<void()> body);

/// Promises that the calling thread will end without waiting for anything.
void RetireThisThread();

/// Waits for the retired threads to end, and frees them.
void CollectRetiredThreads();

/// Waits for every other thread to end, and abandons those that have not within the time-out.
void EndAllThreads(uint32_t timeoutMs);

}  // namespace karu
