#include "core/src/url.hpp"

#include <gtest/gtest.h>

using vorn_core::url::percent_decode;
using vorn_core::url::Url;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(Url, Components) {
  struct Case {
    const char* text;
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string username;
    std::optional<std::string> password;
    std::string path;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {"mysql://dbhost", "mysql", "dbhost", std::nullopt, "", std::nullopt, "", std::nullopt},
      {"mysql://u:p%40w@h:33/a%20b?x=1", "mysql", "h", 33, "u", "p%40w", "/a%20b", "x=1"},
      {"mysql://u:@h", "mysql", "h", std::nullopt, "u", "", "", std::nullopt},
      {"mysql://h//db/", "mysql", "h", std::nullopt, "", std::nullopt, "//db/", std::nullopt},
      {"mysql://[::1]:1/", "mysql", "::1", 1, "", std::nullopt, "/", std::nullopt},
      {"mysql:///db?", "mysql", std::nullopt, std::nullopt, "", std::nullopt, "/db", ""},
      {"mysql:db", "mysql", std::nullopt, std::nullopt, "", std::nullopt, "db", std::nullopt},
      {"MySQL://H", "MySQL", "H", std::nullopt, "", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error();
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->username(), c.username) << c.text;
    EXPECT_EQ(url->password(), c.password) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
    EXPECT_EQ(url->query(), c.query) << c.text;
  }
}

TEST(Url, ParseErrorsNameNoText) {
  for (const char* bad : {"", "host/db", "mysql://h:70000", "mysql://u:pw@h/a b", "mysql://u:p w@h", "mysql://h:x", "m://h?x=%zz"}) {
    auto url = Url::parse(bad);
    ASSERT_FALSE(url.has_value()) << bad;
    if (*bad) {
      EXPECT_EQ(url.error().find(bad), std::string::npos) << url.error();
    }
  }
  // A NUL inside the text is a syntax error, not the end of the text.
  EXPECT_FALSE(Url::parse(std::string_view("mysql://h\0x", 11)).has_value());
}

TEST(Url, QueryPairsAndDecoding) {
  struct Case {
    const char* text;
    Pairs pairs;
  };
  const Case cases[] = {
      {"m://h", {}},
      {"m://h?", {}},
      {"m://h?a=1&b=&c&&=d", {{"a", "1"}, {"b", ""}, {"c", ""}, {"", "d"}}},
      {"m://h?k%20y=v+a%2Bl", {{"k y", "v a+l"}}},
      {"m://h?a=1=2&a=3", {{"a", "1=2"}, {"a", "3"}}},
      {"m://h?x=%FF%C3%A9", {{"x", "\xEF\xBF\xBD\xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    auto pairs = url->query_pairs();
    ASSERT_TRUE(pairs.has_value()) << c.text;
    EXPECT_EQ(*pairs, c.pairs) << c.text;
  }
  EXPECT_FALSE(Url::parse("m://h?sslmode%00x=1")->query_pairs().has_value());

  EXPECT_EQ(percent_decode("a%40b+c%2B"), "a@b+c+");
  EXPECT_EQ(percent_decode("%00x"), std::string("\0x", 2));
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%e2%82%ac"), "\xE2\x82\xAC");
}
