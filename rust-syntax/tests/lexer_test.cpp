/*
 * Checks how source text becomes tokens and how tokens become text again. The tables feed strings
 * to lex and compare the printed result, the spacing of punctuation, or the error message and
 * span. lex takes an optional span and gives it to the tokens and errors it makes, so positions
 * here tell which text was read and not where in it. Nesting depth is limited during lexing. The
 * last test feeds generated input through lexer and printer twice to see that the printed form is
 * stable.
 */
#include "rust-syntax/src/lexer.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/unicode.hpp"

using namespace rust_syntax::token;
using namespace rust_syntax::error;
using namespace rust_syntax::lexer;
using namespace rust_syntax::printer;

namespace {

// The printed form is normalised: blanks and plain comments vanish, tokens are set apart by one
// space, and a joint punctuation character is followed by none.
struct RoundTrip {
  const char* source;
  const char* printed;
};

const RoundTrip kRoundTrips[] = {
    {"::std::vec::Vec<u8>", ":: std :: vec :: Vec < u8 >"},
    {"a => b", "a => b"},
    {"0..=9", "0 ..= 9"},
    {"x&&y", "x && y"},
    {"& 'a str", "& 'a str"},
    {"&'static str", "& 'static str"},
    {"'_", "'_"},
    {"fn f<'a>(x: &'a u8) -> &'a u8 { x }", "fn f < 'a > ( x : & 'a u8 ) -> & 'a u8 { x }"},
    {"r#type r#match", "r#type r#match"},
    {"#[derive(Debug)] struct S;", "# [ derive ( Debug ) ] struct S ;"},
    {"a+=-b", "a +=- b"},
    {"x/ /y", "x / / y"},
    {"a/*c*/+/*d*/b", "a + b"},
    {"a // line\n b", "a b"},
    {"a /* outer /* nested */ still */ b", "a b"},
    {"f() [] {}", "f () [] {}"},
    {"((a)) [[b], c]", "( ( a ) ) [ [ b ] , c ]"},
    {"\"a\\\"b\\n\" \"\" \"x\"suffix", "\"a\\\"b\\n\" \"\" \"x\"suffix"},
    {"r\"raw\" r#\"a \"quoted\" b\"# r##\"x\"#y\"##", "r\"raw\" r#\"a \"quoted\" b\"# r##\"x\"#y\"##"},
    {"b\"bytes\\x00\" br#\"raw\"# b'a' b'\\''", "b\"bytes\\x00\" br#\"raw\"# b'a' b'\\''"},
    {"c\"cstr\" cr\"raw\"", "c\"cstr\" cr\"raw\""},
    {"'a' '\\n' '\\u{1F600}' '\\'' 'é'", "'a' '\\n' '\\u{1F600}' '\\'' 'é'"},
    {"1 7i64 255u8 0xFF_u8 0o17 0b1010 1_000usize", "1 7i64 255u8 0xFF_u8 0o17 0b1010 1_000usize"},
    {"1.5 1e10 2.5E-3f64 1. 3f32", "1.5 1e10 2.5E-3f64 1. 3f32"},
    {"1..2 x.0", "1 .. 2 x . 0"},
    {"1.max(2)", "1 . max ( 2 )"},
    {"größe αβ _x _", "größe αβ _x _"},
    {"/// outer doc\nfn f(){}", "# [ doc = \" outer doc\" ] fn f () {}"},
    {"//! inner\n/** block */ x", "# ! [ doc = \" inner\" ] # [ doc = \" block \" ] x"},
    {"//// not doc\n/**/ /*** not doc */ x", "x"},
    {"$crate::x?", "$ crate :: x ?"},
};

TEST(Lexer, RoundTripsThroughThePrinter) {
  for (const RoundTrip& c : kRoundTrips) {
    auto tokens = lex(c.source);
    ASSERT_TRUE(tokens) << c.source << ": " << tokens.error().message;
    EXPECT_EQ(to_string(*tokens), c.printed) << c.source;
  }
}

TEST(Lexer, SpacingOfPunctuation) {
  auto tokens = lex("a::b =>'x + &&");
  ASSERT_TRUE(tokens);
  struct Want {
    std::size_t index;
    char ch;
    Spacing spacing;
  };
  // The tokens count as a 0, the two colons 1 and 2, b 3, `=>` 4 and 5, the quote 6, x 7, `+` 8
  // and `&&` 9 and 10. A character is Joint when another punctuation character follows directly,
  // so the last `&` is Alone at the end of the text.
  const Want wants[] = {
      {1, ':', Spacing::Joint}, {2, ':', Spacing::Alone}, {4, '=', Spacing::Joint},
      {5, '>', Spacing::Alone},  // a lifetime's quote is no punct character
      {6, '\'', Spacing::Joint}, {8, '+', Spacing::Alone}, {9, '&', Spacing::Joint},
      {10, '&', Spacing::Alone},
  };
  for (const Want& w : wants) {
    const Punct* p = (*tokens)[w.index].punct();
    ASSERT_NE(p, nullptr) << w.index;
    EXPECT_EQ(p->ch, w.ch) << w.index;
    EXPECT_EQ(p->spacing, w.spacing) << w.index;
  }
  EXPECT_EQ((*tokens)[7].ident()->name, "x");
}

TEST(Lexer, RawIdentifiersAndSpans) {
  auto tokens = lex("r#fn (x)", Span{9});
  ASSERT_TRUE(tokens);
  // The name is stored without its `r#`; the raw flag is what still tells it from the keyword
  // `fn`.
  const Ident* id = (*tokens)[0].ident();
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->name, "fn");
  EXPECT_TRUE(id->raw);
  EXPECT_EQ(id->span, Span{9});
  const Group* g = (*tokens)[1].group();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->delimiter, Delimiter::Parenthesis);
  EXPECT_EQ(g->span, Span{9});
  // With one span for the whole text, both delimiters and the tokens inside the group share it.
  EXPECT_EQ(g->span_open, Span{9});
  EXPECT_EQ(g->span_close, Span{9});
  EXPECT_EQ(g->contents()[0].span(), Span{9});
}

// Identifiers in every script Rust accepts (XID_Start, XID_Continue), not
// only the common ones: Cherokee, Mongolian, Tamil with a vowel sign,
// Bengali with a digit, Khmer, Tifinagh, Georgian, Ethiopic.
TEST(Lexer, IdentifiersInAnyScript) {
  const char* const idents[] = {
      "\u13A0\u13A1", "\u1820\u1821", "\u0B85\u0BBE", "\u0985\u09E7", "\u1780\u1781",
      "\u2D30\u2D31", "\u10A0", "\u1200\u1201", "x\u0301", "_\u00B7x",
  };
  for (const char* text : idents) {
    auto tokens = lex(text);
    ASSERT_TRUE(tokens) << text << ": " << tokens.error().message;
    ASSERT_EQ(tokens->size(), 1u) << text;
    const Ident* id = (*tokens)[0].ident();
    ASSERT_NE(id, nullptr) << text;
    EXPECT_EQ(id->name, text);
  }
  // Neither start nor continue: a symbol, a digit that may only continue.
  EXPECT_FALSE(lex("\u2603"));
  auto combining_first = lex("\u0301x");
  EXPECT_FALSE(combining_first);
}

// ASCII characters continue an identifier exactly when the character
// classes say so (the lexer reads ASCII ones without asking them), also
// after a character that is not ASCII.
TEST(Lexer, AsciiIdentifierCharactersFollowTheClasses) {
  for (int c = 1; c < 0x80; ++c) {
    // The second prefix ends in a character outside ASCII, so the tested one is reached after a
    // multi-byte step as well.
    for (const std::string prefix : {"a", "a\u00E9"}) {
      const std::string text = prefix + static_cast<char>(c) + "b";
      auto tokens = lex(text);
      // The character continues the identifier only if the whole text comes back as one
      // identifier. A blank gives two tokens and a double quote gives an error, and both count as
      // no.
      const bool one_ident = tokens && tokens->size() == 1 && (*tokens)[0].ident() != nullptr &&
                             (*tokens)[0].ident()->name == text;
      EXPECT_EQ(one_ident, rust_syntax::unicode::is_ident_continue(static_cast<char32_t>(c))) << c;
    }
  }
}

TEST(Lexer, Errors) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"\"abc", "unterminated double quote string"},
      {"\"abc\\\"", "unterminated double quote string"},
      {"r#\"abc\"", "unterminated raw string"},
      {"'1", "unterminated character literal"},
      {"'\\n", "unterminated character literal"},
      {"b'a", "unterminated byte constant"},
      {"''", "empty character literal"},
      {"(a", "unclosed delimiter: `(`"},
      {"a)", "unexpected closing delimiter: `)`"},
      {"(a]", "mismatched closing delimiter: `]`"},
      {"/* open /* nested */", "unterminated block comment"},
      {"0x", "no valid digits found for number"},
      {"0b102", "invalid digit for a base 2 literal"},
      {"1e+", "expected at least one digit in exponent"},
      {"r#self", "`self` cannot be a raw identifier"},
      {"a ` b", "unknown start of token: `"},
      {"a \\ b", "unknown start of token: \\"},
      {"a \xff b", "invalid UTF-8 in source text"},
      {"a \xe2\x82\xac b", "unknown start of token: \xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    auto tokens = lex(c.source, Span{4});
    ASSERT_FALSE(tokens) << c.source;
    EXPECT_EQ(tokens.error().message, c.message) << c.source;
    EXPECT_EQ(tokens.error().start, Span{4});
    EXPECT_EQ(tokens.error().end, Span{4});
  }
}

// The bridge refuses input nested deeper than max_group_depth; text lexed
// from a string literal gets the same limit, whatever the delimiters.
TEST(Lexer, NestingIsLimitedAsInTheBridge) {
  const std::size_t limit = max_group_depth;
  // Delimiters of different kinds add up: limit / 2 brackets around limit / 2 + 1 braces make
  // limit + 1 levels for an even limit, one too many. The case with 100000 levels expects the same
  // ordinary error far beyond the limit.
  const struct {
    std::string source;
    bool ok;
  } cases[] = {
      {std::string(limit, '(') + std::string(limit, ')'), true},
      {std::string(limit + 1, '(') + std::string(limit + 1, ')'), false},
      {std::string(limit + 1, '{'), false},  // refused before the missing closers
      {"a " + std::string(limit / 2, '[') + std::string(limit / 2 + 1, '{') + "x" +
           std::string(limit / 2 + 1, '}') + std::string(limit / 2, ']'),
       false},
      // Many groups side by side are no nesting.
      {[&] {
         std::string s;
         for (std::size_t i = 0; i < 4 * limit; ++i) s += "(x) ";
         return s;
       }(),
       true},
      {std::string(100000, '(') + std::string(100000, ')'), false},
  };
  for (const auto& c : cases) {
    auto tokens = lex(c.source, Span{9});
    EXPECT_EQ(tokens.has_value(), c.ok) << c.source.substr(0, 40);
    // Reading the error needs a failed result, so the second condition guards against text that
    // lexed although it should not have.
    if (!c.ok && !tokens) {
      EXPECT_EQ(tokens.error().message, "this text nests groups too deeply");
      EXPECT_EQ(tokens.error().start, Span{9});
    }
  }
}

TEST(Printer, NoneGroupsPrintTheirContents) {
  TokenStream inner;
  inner.push(Ident{"x", false, {}});
  TokenStream empty_none;
  // An invisible group with nothing in it prints nothing, so the parentheses around this one come
  // out as `()`, the same as truly empty ones.
  empty_none.push(Group(Delimiter::None, TokenStream{}));
  TokenStream s;
  s.push(Ident{"a", false, {}});
  s.push(Group(Delimiter::None, inner));
  s.push(Group(Delimiter::Parenthesis, empty_none));
  s.push(Group(Delimiter::None, TokenStream{}));
  // Joint drops the space even before an identifier, which gives `+b`.
  s.push(Punct{'+', Spacing::Joint, {}});
  s.push(Ident{"b", false, {}});
  EXPECT_EQ(to_string(s), "a x () +b");
}

}  // namespace

namespace {

// Random inputs over the characters that matter to the lexer: lexing never
// fails badly, and the printed form of what lexes re-lexes to the same text.
TEST(Lexer, RandomInputsLexSafelyAndReprintStably) {
  static const std::string_view kPieces[] = {
      "a",  "_",  "r#", "b",   "c",   "r",   "'",  "\"", "\\", "#",  "/",  "*",  "//", "/*",
      "*/", "\n", " ",  "0",   "9",   "x",   "e",  ".",  "..", ":",  "=",  ">",  "<",  "&",
      "(",  ")",  "[",  "]",   "{",   "}",   "u8", "é",  "中", "\xff", "\x80", "!", "-", "+",
  };
  // A fixed start value makes the inputs the same on each run, so a failing round can be repeated.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are dropped before the
    // remainder is taken.
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string src;
    int len = static_cast<int>(next() % 12);
    for (int i = 0; i < len; ++i) src += kPieces[next() % std::size(kPieces)];
    auto tokens = lex(src);
    // Much of the generated text is not valid, and an error result is an acceptable outcome for
    // it.
    if (!tokens) continue;
    std::string printed = to_string(*tokens);
    auto again = lex(printed);
    ASSERT_TRUE(again) << "source: " << src << "\nprinted: " << printed;
    // The second printing is compared with the first and not with the source, because comments and
    // the original blanks are already gone after one pass.
    EXPECT_EQ(to_string(*again), printed) << "source: " << src;
  }
}

}  // namespace
