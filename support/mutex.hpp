#pragma once
// A value behind a mutex, for the process-wide state of the macros (the
// metadata map, the parsed cache files, the describe connections).
//
// A macro call that stops with a fatal condition unwinds through whatever
// locks it holds, and may leave the guarded value half-updated. The guard
// notices this (an exception is in flight that was not when it took the
// lock) and marks the mutex failed. The mark is never cleared: every later
// lock() still succeeds but reports it, and the owner decides what to do:
// rebuild the value (the metadata map and the cache-file map are emptied) or
// refuse to go on (the describe connections).
//
//   static vorn_support::Mutex<std::map<K, V>> CACHE;
//   auto guard = CACHE.lock();
//   if (guard.found_failed()) guard->clear();
//   guard->emplace(...);
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace vorn_support {

template <class T>
class Mutex {
 public:
  template <class... Args>
  explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  class Guard {
   public:
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Whether the mutex was marked failed when this guard took it.
    bool found_failed() const { return found_failed_; }

    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) owner_->failed_.store(true, std::memory_order_relaxed);
      owner_->mutex_.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    friend class Mutex;
    explicit Guard(Mutex& owner)
        : owner_(&owner), exceptions_((owner.mutex_.lock(), std::uncaught_exceptions())),
          found_failed_(owner.failed_.load(std::memory_order_relaxed)) {}

    Mutex* owner_;
    int exceptions_;
    bool found_failed_;
  };

  // Blocks until the lock is free. Never fails: a failed mark is reported by
  // the guard.
  Guard lock() { return Guard(*this); }
  bool is_failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> failed_{false};
  T value_;
};

}  // namespace vorn_support
