/*
 * Checks the pattern parsers against tables of Rust source. Accepted text goes through read_back,
 * which numbers the tokens, parses them to the end and compares the printed node with the input,
 * spans included; the variant that came out is then compared by name. Rejected text goes straight
 * to parse_all, so that the error message can be read. parse_pat leaves a top-level `|` alone,
 * while parse_pat_multi takes the alternatives.
 */
#include "rust-syntax/src/pat.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"

using namespace rust_syntax;
using namespace rust_syntax::token;
using syntax_fixture::flat;
using syntax_fixture::numbered;
using syntax_fixture::read_back;

namespace {

const Span kScope{7};

std::string kind_name(const pat::Pat& p) {
  // Indexed by the variant's alternative number, so the names must stay in the order of the
  // alternatives of Pat::kind, and a new alternative needs its name at the same position.
  static const char* names[] = {"Ident", "Lit",   "Macro", "Or",    "Paren",
                                "Path",  "Range", "Reference", "Rest", "Slice",
                                "Struct", "Tuple", "TupleStruct", "Wild", "Group"};
  return names[p.kind.index()];
}

TEST(Pat, ParsesAndPrintsBackTokenForToken) {
  struct Case {
    const char* src;
    const char* kind;
  };
  const Case cases[] = {
      {"x", "Ident"},
      {"mut x", "Ident"},
      {"ref mut x @ Some(_)", "Ident"},
      {"self", "Ident"},
      {"_", "Wild"},
      {"..", "Rest"},
      {"1", "Lit"},
      {"-1", "Lit"},
      {"\"s\"", "Lit"},
      {"true", "Lit"},
      {"1..=5", "Range"},
      {"'a'..='z'", "Range"},
      {"-10..0", "Range"},
      {"5..", "Range"},
      {"..=9", "Range"},
      {"i32::MIN..=0", "Range"},
      {"None", "Ident"},
      {"Option::None", "Path"},
      {"<T as Tr>::C", "Path"},
      {"Some(x)", "TupleStruct"},
      {"Foo::Bar(a, .., b)", "TupleStruct"},
      {"Point { x, y: 0, ref mut z, .. }", "Struct"},
      {"T { 0: a, 1: _ }", "Struct"},
      {"(a, b)", "Tuple"},
      {"(a,)", "Tuple"},
      {"()", "Tuple"},
      {"(..)", "Tuple"},
      {"(a)", "Paren"},
      {"[a, b @ .., c]", "Slice"},
      {"&x", "Reference"},
      {"&mut (a, b)", "Reference"},
      {"&&x", "Reference"},
      {"m!(x)", "Macro"},
      {"(A | B)", "Paren"},
      {"const { N }", "Lit"},
  };
  for (const Case& c : cases) {
    // A failed parse has already been recorded by read_back; the `if` only keeps the empty
    // optional from being dereferenced, and the remaining cases still run.
    if (auto r = read_back(c.src, pat::parse_pat, kScope)) {
      EXPECT_EQ(kind_name(*r), c.kind) << c.src;
    }
  }
  // Top-level alternatives, with a leading `|`.
  for (const char* src : {"A | B", "| A | B(x)", "1 | 2..=3"}) {
    if (auto r = read_back(src, pat::parse_pat_multi, kScope)) {
      EXPECT_EQ(kind_name(*r), "Or") << src;
    }
  }
  // Without them, `|` ends the pattern (closure parameters).
  EXPECT_FALSE(parse::parse_all(numbered("A | B"), pat::parse_pat));
}

TEST(Pat, Errors) {
  struct Case {
    const char* src;
    const char* message;
  };
  // `..` must come last in a struct pattern, so the comma after it is the unexpected token. `1..=`
  // needs an end, although the half-open `5..` above does without one.
  const Case cases[] = {
      {"", "unexpected end of input, expected pattern"},
      {"=", "expected pattern"},
      {"Some(,)", "expected pattern"},
      {"S { .., a }", "unexpected token"},
      {"1..=", "unexpected end of input, expected literal or path"},
      {"- x", "expected literal"},
  };
  for (const Case& c : cases) {
    auto r = parse::parse_all(numbered(c.src), pat::parse_pat, kScope);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().message, c.message) << c.src;
  }
  // The `&`s are plain puncts and not groups, so the token list stays flat: the depth arises only
  // in the parser, which has to stop with an error before its recursion exhausts the stack.
  std::string deep(100000, '&');
  deep += "x";
  auto r = parse::parse_all(numbered(deep), pat::parse_pat);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "nesting too deep to parse");
}

}  // namespace
