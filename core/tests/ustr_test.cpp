/*
 * Checks that a UStr behaves as its text however it was built: static and shared values compare,
 * hash and format alike, while is_static() still tells them apart. Copies, moves, map lookup by a
 * plain view and the JSON round trip are covered too.
 */
#include "core/src/ext/ustr.hpp"

#include <gtest/gtest.h>

#include <unordered_map>

using vorn_core::ext::ustr::UStr;
using vorn_core::ext::ustr::UStrHash;

TEST(UStr, StaticAndSharedBehaveAsTheirText) {
  const UStr s = UStr::from_static("id");
  const UStr h = UStr::make(std::string("id"));
  EXPECT_TRUE(s.is_static());
  EXPECT_FALSE(h.is_static());
  EXPECT_EQ(s, h);
  EXPECT_EQ(std::hash<UStr>{}(s), std::hash<UStr>{}(h));
  EXPECT_EQ(std::hash<UStr>{}(h), std::hash<std::string_view>{}("id"));
  EXPECT_EQ(fmt::format("{}", s), "id");
  EXPECT_EQ(fmt::format("[{:>4}|{:.1}]", h, h), "[  id|i]");

  const UStr copy = h;
  EXPECT_EQ(copy.data(), h.data());  // shared, not copied

  // Long on purpose: a short string would sit inside the std::string object itself, and its data
  // pointer would change with the move.
  std::string owned = "a longer text that lives on the heap";
  const char* storage = owned.data();
  const UStr taken(std::move(owned));
  EXPECT_EQ(taken.data(), storage);

  UStr moved = UStr::make("x");
  UStr target = std::move(moved);
  EXPECT_EQ(target, "x");
  EXPECT_TRUE(moved.empty());  // NOLINT: moved-from state is defined
}

TEST(UStr, MapLookupWithPlainText) {
  // find() takes a string_view as it is only because both the hash and the equality are
  // transparent.
  std::unordered_map<UStr, int, UStrHash, std::equal_to<>> map;
  map.emplace(UStr::make("name"), 1);
  EXPECT_NE(map.find(std::string_view("name")), map.end());
}

TEST(UStr, JsonForm) {
  EXPECT_EQ(UStr::from_static("a\"b").to_json().dump(), "\"a\\\"b\"");
  auto back = UStr::from_json(vorn_core::json::Value("text"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, "text");
  // The Value was a temporary and is gone by now, so the text cannot be borrowed from it.
  EXPECT_FALSE(back->is_static());
  auto bad = UStr::from_json(vorn_core::json::Value(5));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid type: integer `5`, expected a string");
  EXPECT_FALSE(UStr::from_json(vorn_core::json::Value(nullptr)).has_value());
}
