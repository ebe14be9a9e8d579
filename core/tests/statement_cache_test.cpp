/*
 * Pins down the order and ownership rules of a least-recently-used cache keyed by SQL text. An
 * insert hands back the value that leaves the cache, whether replaced or pushed out, and the tests
 * read the order from which value comes back.
 */
#include "core/src/common/statement_cache.hpp"

#include <gtest/gtest.h>

using vorn_core::common::statement_cache::StatementCache;

TEST(StatementCache, EvictsTheLeastRecentlyUsed) {
  StatementCache<int> c(2);
  EXPECT_TRUE(c.is_enabled());
  EXPECT_EQ(c.insert("A", 1), std::nullopt);
  EXPECT_EQ(c.insert("B", 2), std::nullopt);
  // This lookup makes A newer than B, so inserting C pushes out B and returns its value 2.
  ASSERT_NE(c.get_mut("A"), nullptr);
  EXPECT_EQ(c.insert("C", 3), std::optional<int>(2));
  EXPECT_TRUE(c.contains_key("A"));
  EXPECT_FALSE(c.contains_key("B"));
  EXPECT_TRUE(c.contains_key("C"));
  EXPECT_EQ(c.len(), 2u);
  EXPECT_EQ(c.capacity(), 2u);
}

TEST(StatementCache, ReinsertReplacesWithoutEvicting) {
  StatementCache<int> c(2);
  c.insert("A", 1);
  c.insert("B", 2);
  // The cache is full, but a known key needs no room: the old value comes back and B stays.
  EXPECT_EQ(c.insert("A", 10), std::optional<int>(1));
  EXPECT_EQ(c.len(), 2u);
  EXPECT_EQ(*c.get_mut("A"), 10);
  // A is now the most recently used, so B goes first.
  EXPECT_EQ(c.insert("C", 3), std::optional<int>(2));
}

TEST(StatementCache, SmallAndDisabledCaches) {
  StatementCache<int> one(1);
  one.insert("A", 1);
  EXPECT_EQ(one.insert("B", 2), std::optional<int>(1));
  EXPECT_EQ(one.len(), 1u);

  // Capacity 0 turns the cache off, so an insert stores nothing and has nothing to give back.
  StatementCache<int> off(0);
  EXPECT_FALSE(off.is_enabled());
  EXPECT_EQ(off.insert("A", 1), std::nullopt);
  EXPECT_EQ(off.len(), 0u);
  EXPECT_EQ(off.remove_lru(), std::nullopt);
}

TEST(StatementCache, LookupsOrderButContainsKeyDoesNot) {
  StatementCache<int> c(2);
  c.insert("A", 1);
  c.insert("B", 2);
  EXPECT_TRUE(c.contains_key("A"));
  EXPECT_EQ(c.insert("C", 3), std::optional<int>(1));  // A was still the least recently used
  EXPECT_EQ(c.get_mut("missing"), nullptr);

  *c.get_mut("B") = 20;
  EXPECT_EQ(c.remove_lru(), std::optional<int>(3));  // C, since B was just used
  EXPECT_EQ(c.remove_lru(), std::optional<int>(20));
  EXPECT_EQ(c.remove_lru(), std::nullopt);
}

TEST(StatementCache, KeysAreOwnedCopies) {
  StatementCache<std::string> c(2);
  {
    std::string sql = "SELECT 1 -- a text long enough to live on the heap";
    c.insert(sql, "stmt");
    // Overwrites the source text; a cache that kept only a view of it would no longer find the
    // key.
    sql.assign(sql.size(), 'x');
  }
  EXPECT_TRUE(c.contains_key("SELECT 1 -- a text long enough to live on the heap"));
  StatementCache<std::string> moved = std::move(c);
  EXPECT_NE(moved.get_mut("SELECT 1 -- a text long enough to live on the heap"), nullptr);
}
