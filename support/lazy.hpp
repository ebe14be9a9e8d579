#pragma once
// A process-wide value created on first use and never destroyed.
//
//   constinit vorn_support::Lazy<Mutex<Map>> CACHE;   // nothing runs at load time
//   CACHE->lock() ...                                  // built by the first caller
//
// Nothing runs when the library is loaded (the compiler loads it before any
// macro call), and nothing is torn down at exit, when compiler threads may
// still be inside a macro call.
#include <mutex>
#include <new>

namespace vorn_support {

template <class T>
class Lazy {
 public:
  constexpr Lazy() = default;
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  T& get() {
    std::call_once(once_, [this] { ::new (static_cast<void*>(storage_)) T(); });
    return *std::launder(reinterpret_cast<T*>(storage_));
  }
  T& operator*() { return get(); }
  T* operator->() { return &get(); }

 private:
  std::once_flag once_;
  alignas(T) unsigned char storage_[sizeof(T)] = {};
};

}  // namespace vorn_support
