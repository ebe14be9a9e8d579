/*
 * Compares the ASCII answers of the classification predicates with ICU's property data over all
 * 128 code points, then spot-checks a few characters above that range.
 */
#include "rust-syntax/src/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace {
using namespace rust_syntax;

// ASCII is classified without ICU; the answers are ICU's all the same.
TEST(Unicode, AsciiClassesAreIcus) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const auto u = static_cast<UChar32>(c);
    const int type = u_charType(u);
    EXPECT_EQ(unicode::is_alphabetic(c), bool(u_hasBinaryProperty(u, UCHAR_ALPHABETIC))) << int(c);
    // Numeric means any of three general categories, not just decimal digits; within ASCII only 0
    // to 9 qualify.
    EXPECT_EQ(unicode::is_numeric(c),
              type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
        << int(c);
    EXPECT_EQ(unicode::is_lowercase(c), bool(u_hasBinaryProperty(u, UCHAR_LOWERCASE))) << int(c);
    EXPECT_EQ(unicode::is_uppercase(c), bool(u_hasBinaryProperty(u, UCHAR_UPPERCASE))) << int(c);
  }
  // Beyond ASCII, ICU answers.
  EXPECT_TRUE(unicode::is_lowercase(U'ª'));
  EXPECT_TRUE(unicode::is_alphabetic(U'é'));
  // ½ has category "other number", so a check for decimal digits alone would fail here.
  EXPECT_TRUE(unicode::is_numeric(U'½'));
  EXPECT_TRUE(unicode::is_uppercase(U'Σ'));
}

}  // namespace
