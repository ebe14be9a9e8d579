#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/fatal.hpp"
#include "support/mutex.hpp"

namespace {

using vorn_support::Mutex;

TEST(Mutex, FatalConditionUnwindingThroughTheGuardMarksItFailedForGood) {
  Mutex<std::map<std::string, int>> m;
  {
    auto g = m.lock();
    EXPECT_FALSE(g.found_failed());
    (*g)["a"] = 1;
  }
  EXPECT_FALSE(m.is_failed());

  EXPECT_THROW(
      {
        auto g = m.lock();
        (*g)["half"] = 2;
        vorn_support::fatal("boom");
      },
      vorn_support::Fatal);
  EXPECT_TRUE(m.is_failed());

  // Every later lock still succeeds and reports the mark; the owner's reset
  // (here: emptying the map) does not clear it.
  for (int i = 0; i < 2; ++i) {
    auto g = m.lock();
    EXPECT_TRUE(g.found_failed());
    g->clear();
  }
  EXPECT_TRUE(m.is_failed());
}

TEST(Mutex, ExceptionCaughtBeforeTheGuardEndsDoesNotMarkIt) {
  Mutex<int> m(0);
  {
    auto g = m.lock();
    try {
      vorn_support::fatal("handled inside");
    } catch (const vorn_support::Fatal&) {
    }
  }
  EXPECT_FALSE(m.is_failed());

  // A guard taken while another exception is already unwinding (a lock in a
  // destructor) only marks for exceptions thrown after it took the lock.
  struct LocksOnUnwind {
    Mutex<int>* m;
    ~LocksOnUnwind() { auto g = m->lock(); ++*g; }
  };
  EXPECT_THROW(
      {
        LocksOnUnwind l{&m};
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_FALSE(m.is_failed());
  EXPECT_EQ(*m.lock(), 1);
}

TEST(Mutex, SerialisesThreads) {
  Mutex<long> m(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) ++*m.lock();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*m.lock(), 80000);
}

}  // namespace
