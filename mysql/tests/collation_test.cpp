/*
 * Checks the lookup between MySQL charset and collation values and their names, in both
 * directions. The round-trip tests walk the whole list the library offers, turn each value into
 * its name and back, and collect the names in a set so that a duplicate shows up. Fixed pairs then
 * pin ids and default collations, which a round trip alone could not catch. The unknown-name tests
 * fix the error kind and its text.
 */
#include <gtest/gtest.h>

#include <set>

#include "mysql/src/collation.hpp"

namespace {

using namespace vorn_mysql::collation;
using vorn_core::error::Error;

TEST(CharSet, NamesBothWays) {
  std::set<std::string_view> seen;
  for (const auto charset : all_charsets()) {
    const auto name = as_str(charset);
    EXPECT_TRUE(seen.insert(name).second) << name;
    const auto back = charset_from_str(name);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(*back, charset);
  }
  const auto utf8mb4 = charset_from_str("utf8mb4");
  ASSERT_TRUE(utf8mb4.has_value());
  // Ids are pinned as numbers because a wrong id would still pass the name round trip above.
  EXPECT_EQ(id(default_collation(*utf8mb4)), 224);
  EXPECT_EQ(as_str(default_collation(*utf8mb4)), "utf8mb4_unicode_ci");
  EXPECT_EQ(default_collation(CharSet::utf8), Collation::utf8_unicode_ci);
  EXPECT_EQ(id(default_collation(CharSet::utf8)), 192);
  EXPECT_EQ(default_collation(CharSet::binary), Collation::binary);
  EXPECT_EQ(default_collation(CharSet::latin1), Collation::latin1_swedish_ci);
  EXPECT_EQ(as_str(CharSet::armscii8), "armscii8");
  EXPECT_EQ(charset_from_str("latin1"), CharSet::latin1);
}

TEST(CharSet, UnknownNames) {
  // Lookup is exact: neither case nor surrounding blanks are forgiven, and utf8mb3 is not taken as
  // another name for utf8.
  for (const char* name : {"Latin1", " latin1", "", "UTF8MB4", "utf8mb3"}) {
    const auto charset = charset_from_str(name);
    ASSERT_FALSE(charset.has_value()) << name;
    EXPECT_TRUE(charset.error().is<Error::Configuration>());
    EXPECT_EQ(charset.error().display(), std::string("error with configuration: unsupported MySQL charset: ") + name);
  }
}

TEST(Collation, NamesBothWays) {
  std::set<std::string_view> seen;
  std::set<int> ids;
  for (const auto collation : all_collations()) {
    const auto name = as_str(collation);
    EXPECT_TRUE(seen.insert(name).second) << name;
    ids.insert(id(collation));
    const auto back = collation_from_str(name);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(*back, collation);
  }
  // The ids without a collation.
  for (int missing : {0, 17, 100, 125, 126, 127, 152, 158, 184, 191, 216, 222, 251, 254})
    EXPECT_FALSE(ids.contains(missing)) << missing;
  // The set drops repeats, so two collations sharing an id would leave it smaller than
  // COLLATION_COUNT and fail here.
  EXPECT_EQ(ids.size(), COLLATION_COUNT);
  struct Case {
    const char* name;
    int id;
  };
  for (const auto& c : {Case{"utf8mb4_0900_ai_ci", 255}, Case{"binary", 63}, Case{"big5_chinese_ci", 1},
                        Case{"utf8mb4_general_ci", 45}, Case{"utf8_general_ci", 33},
                        Case{"gb18030_unicode_520_ci", 250}}) {
    const auto collation = collation_from_str(c.name);
    ASSERT_TRUE(collation.has_value()) << c.name;
    EXPECT_EQ(id(*collation), c.id) << c.name;
  }
}

TEST(Collation, UnknownNames) {
  for (const char* name : {"utf8mb3_general_ci", "UTF8MB4_BIN", "", "utf8mb4_bin "}) {
    const auto collation = collation_from_str(name);
    ASSERT_FALSE(collation.has_value()) << name;
    EXPECT_TRUE(collation.error().is<Error::Configuration>());
    // The rejected name is appended exactly as given, so for the empty name the message ends right
    // after the colon and space.
    EXPECT_EQ(collation.error().display(),
              std::string("error with configuration: unsupported MySQL collation: ") + name);
  }
}

}  // namespace
