/*
 * Checks both directions of literal handling: building literal tokens from C++ values, and reading
 * strings, integers and booleans back out of token text. The builders must escape what cannot
 * stand raw in a Rust string, and string_value must undo exactly that. The decoding tables mostly
 * construct Literal directly from text, so they exercise the decoders without the lexer; one test
 * joins the two. Errors are placed at the span of the literal or identifier, even when the trouble
 * lies in the middle of its text.
 */
#include "rust-syntax/src/literal.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/lexer.hpp"

using namespace rust_syntax::token;
using namespace rust_syntax::error;
using namespace rust_syntax::lexer;
using namespace rust_syntax::literal;
using namespace std::literals;

namespace {

TEST(Literal, ConstructedTexts) {
  EXPECT_EQ(lit_int(-3, "i64").text, "-3i64");
  EXPECT_EQ(lit_int(7, "i64").text, "7i64");
  // The digits of this value are one more than INT64_MAX, so it cannot be negated within 64 signed
  // bits before printing.
  EXPECT_EQ(lit_int(INT64_MIN, "i64").text, "-9223372036854775808i64");
  EXPECT_EQ(lit_uint(255, "u8").text, "255u8");
  EXPECT_EQ(lit_uint(42, "").text, "42");
  // A suffix longer than the digits' buffer leaves.
  EXPECT_EQ(lit_uint(42, std::string(60, 'x')).text, "42" + std::string(60, 'x'));
  EXPECT_EQ(lit_str("").text, "\"\"");
  EXPECT_EQ(lit_str("say \"hi\"\\\n\r\t").text, "\"say \\\"hi\\\"\\\\\\n\\r\\t\"");
  // The explicit length keeps the NUL byte and the `b` behind it; a plain C string would end after
  // `a`.
  EXPECT_EQ(lit_str(std::string_view("a\0b", 3)).text, "\"a\\0b\"");
  EXPECT_EQ(lit_str("\x01\x1b\x7f").text, "\"\\u{1}\\u{1b}\\u{7f}\"");
  // The apostrophe stays as it is inside double quotes. The bytes c2 85 are the control character
  // U+0085 and are escaped, while printable characters outside ASCII are kept.
  EXPECT_EQ(lit_str("it's é 中 \xc2\x85").text, "\"it's é 中 \\u{85}\"");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, so such a value does not survive the way
  // back.
  EXPECT_EQ(lit_str("bad \xff byte").text, "\"bad \xef\xbf\xbd byte\"");
  // Bidirectional controls are escaped (the compiler refuses them raw in a
  // literal); their neighbours, such as U+2029 and U+206A, are not.
  EXPECT_EQ(lit_str("a\u202a\u202e\u2066\u2069b\u2029\u206a").text,
            "\"a\\u{202a}\\u{202e}\\u{2066}\\u{2069}b\u2029\u206a\"");
  EXPECT_EQ(lit_str("x", Span{6}).span, Span{6});
}

TEST(Literal, ConstructedStringsDecodeBack) {
  // These are all valid UTF-8 without a NUL inside, which is what lets the decoded text equal the
  // C string.
  const char* values[] = {"", "plain", "q\"b\\n\nr\rt\t", "\x01\x7f\xc2\x85 é 中 😀", "{}#",
                          "rtl \u202e mark"};
  for (const char* v : values) {
    auto back = string_value(lit_str(v));
    ASSERT_TRUE(back) << v << ": " << back.error().message;
    EXPECT_EQ(*back, v);
  }
}

struct StringCase {
  const char* text;
  bool ok;
  // A view with its own length is needed because one expected value contains a NUL.
  std::string_view expected;  // the value, or the error message
};

const StringCase kStrings[] = {
    {R"("plain")", true, "plain"sv},
    {R"("\n\r\t\\\0\'\"")", true, "\n\r\t\\\0'\""sv},
    {R"("\x41\x7F")", true, "A\x7f"sv},
    {R"("\u{41}\u{e9}\u{1F600}\u{1_F600}\u{10FFFF}")", true, "Aé😀😀\xf4\x8f\xbf\xbf"sv},
    {"\"one \\\n    two\"", true, "one two"sv},
    {"\"one \\\n\n\t  two\\\n\"", true, "one two"sv},
    {"\"a\r\nb\"", true, "a\nb"sv},
    // Runs of plain text between escapes and line ends.
    {"\"ab\\tcd\r\nef\\\\gh \xc3\xa9 ij\\\n  kl\"", true, "ab\tcd\nef\\gh \xc3\xa9 ijkl"sv},
    {R"(r"no \n escape")", true, "no \\n escape"sv},
    {R"(r#"has "quotes""#)", true, "has \"quotes\""sv},
    {R"(r##"a "# b"##)", true, "a \"# b"sv},
    {R"("\q")", false, "unknown character escape: `q`"},
    {R"("\x80")", false, "out of range hex escape"},
    {R"("\x4")", false, "numeric character escape is too short"},
    {R"("\xg1")", false, "invalid character in numeric character escape: `g`"},
    {R"("\u{D800}")", false, "invalid unicode character escape: a surrogate is not a character"},
    {R"("\u{110000}")", false, "invalid unicode character escape: beyond 10FFFF"},
    {R"("\u{1234567}")", false, "overlong unicode escape"},
    {R"("\u{}")", false, "empty unicode escape"},
    {R"("\u41")", false, "incorrect unicode escape sequence"},
    {R"("\u{4g}")", false, "invalid character in unicode escape: `g`"},
    {"\"bare\rcr\"", false, "bare CR not allowed in string, use \\r instead"},
    {R"("x"suffix)", false, "unexpected suffix `suffix` on string literal"},
    {R"(b"bytes")", false, "expected string literal"},
    {R"(c"c")", false, "expected string literal"},
    {R"('c')", false, "expected string literal"},
    {"42", false, "expected string literal"},
};

TEST(Literal, StringValue) {
  for (const StringCase& c : kStrings) {
    auto v = string_value(Literal{c.text, Span{8}});
    if (c.ok) {
      ASSERT_TRUE(v) << c.text << ": " << v.error().message;
      EXPECT_EQ(*v, c.expected) << c.text;
    } else {
      ASSERT_FALSE(v) << c.text;
      EXPECT_EQ(v.error().message, c.expected) << c.text;
      EXPECT_EQ(v.error().start, Span{8});
      // Start and end are the same span, since a single token is blamed.
      EXPECT_EQ(v.error().end, Span{8});
    }
  }
}

TEST(Literal, LexedStringsDecode) {
  auto tokens = lex(R"x("a\tb" r#"c"d"#)x");
  ASSERT_TRUE(tokens);
  // The lexer keeps the text as written, so the `\t` turns into a tab here and not earlier.
  EXPECT_EQ(string_value(*(*tokens)[0].literal()).value(), "a\tb");
  EXPECT_EQ(string_value(*(*tokens)[1].literal()).value(), "c\"d");
}

TEST(Literal, IntValue) {
  struct Case {
    const char* text;
    const char* digits;
    const char* suffix;
  };
  // The digits come back in base 10 whatever the source base: 0xFF is 15 * 16 + 15 = 255 and 0o17
  // is 8 + 7 = 15. In `0xffi32` the suffix starts at `i`, the first character that is no hex
  // digit. The last value is 2^128 - 1, the largest accepted, which is why digits are compared as
  // text.
  const Case cases[] = {
      {"0", "0", ""},
      {"7i64", "7", "i64"},
      {"-3i64", "-3", "i64"},
      {"1_000_000", "1000000", ""},
      {"0xFF_u8", "255", "u8"},
      {"0xffi32", "255", "i32"},
      {"0o17", "15", ""},
      {"0b1010usize", "10", "usize"},
      {"340282366920938463463374607431768211455u128", "340282366920938463463374607431768211455",
       "u128"},
  };
  for (const Case& c : cases) {
    auto v = int_value(Literal{c.text, {}});
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->base10_digits(), c.digits) << c.text;
    EXPECT_EQ(v->suffix, c.suffix) << c.text;
  }
  // `2f32` has no point or exponent, but its suffix makes it a float. The last entry is 2^128, one
  // past the limit.
  const std::pair<const char*, const char*> errors[] = {
      {"1.5", "expected integer literal"},
      {"1e3", "expected integer literal"},
      {"2f32", "expected integer literal"},
      {"\"7\"", "expected integer literal"},
      {"340282366920938463463374607431768211456", "integer literal is too large"},
  };
  for (auto [text, message] : errors) {
    auto v = int_value(Literal{text, Span{3}});
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().message, message) << text;
    EXPECT_EQ(v.error().start, Span{3});
  }
}

TEST(Literal, Kinds) {
  // `0x1e3` is an integer because `e` is a hex digit there, while in `1e3` it starts an exponent.
  // Raw strings share the kind of their plain form.
  const std::pair<const char*, LiteralKind> cases[] = {
      {"\"s\"", LiteralKind::Str},   {"r#\"s\"#", LiteralKind::Str}, {"b\"s\"", LiteralKind::ByteStr},
      {"br\"s\"", LiteralKind::ByteStr}, {"c\"s\"", LiteralKind::CStr}, {"'c'", LiteralKind::Char},
      {"b'c'", LiteralKind::Byte},   {"1u8", LiteralKind::Int},      {"0x1e3", LiteralKind::Int},
      {"1.0", LiteralKind::Float},   {"1e3", LiteralKind::Float},    {"1f64", LiteralKind::Float},
  };
  for (auto [text, kind] : cases) EXPECT_EQ(literal_kind(Literal{text, {}}), kind) << text;
}

TEST(Literal, BoolValue) {
  EXPECT_EQ(bool_value(Ident{"true", false, {}}).value(), true);
  EXPECT_EQ(bool_value(Ident{"false", false, {}}).value(), false);
  // The name alone would match; the raw flag is what makes `r#true` an ordinary identifier.
  auto raw = bool_value(Ident{"true", true, Span{5}});
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message, "expected boolean literal");
  EXPECT_EQ(raw.error().start, Span{5});
  EXPECT_FALSE(bool_value(Ident{"yes", false, {}}));
}

}  // namespace
