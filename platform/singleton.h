#pragma once

#include <memory>
#include <utility>

#include "platform/lock.h"

namespace karu {

/// Gives T one process-wide instance, made on first use. Whoever holds the instance keeps it alive
/// beyond its release.
///
/// The holder has no destructor: at process exit the other threads are gone, perhaps in the middle
/// of using the instance.
template <class T>
class CSingleton {
 public:
  static std::shared_ptr<T> GetInstance() {
    const CScopedLock lock(s_lock);
    if (s_instance == nullptr) s_instance = new std::shared_ptr<T>(std::make_shared<T>());
    return *s_instance;
  }

  /// Null when there is none.
  static std::shared_ptr<T> FindInstance() {
    const CScopedLock lock(s_lock);
    return s_instance != nullptr ? *s_instance : nullptr;
  }

  /// Lets go of the instance and returns it; null when there was none.
  static std::shared_ptr<T> ReleaseInstance() {
    const CScopedLock lock(s_lock);
    const std::unique_ptr<std::shared_ptr<T>> holder(std::exchange(s_instance, nullptr));
    return holder ? std::move(*holder) : nullptr;
  }

 private:
  static inline constinit CLock s_lock;
  static inline constinit std::shared_ptr<T>* s_instance = nullptr;
};

}  // namespace karu
