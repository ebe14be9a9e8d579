/*
 * Tests the type parser and the path parser beneath it. Accepted text is read back token for token
 * through read_back, while other tests look into the resulting tree, at the tokens left in the
 * stream, or at the message and span of an error. Calling parse_type on a ParseStream allows input
 * to remain, whereas parse_all demands that everything is consumed; the choice between them
 * decides what a test can see. Spans are predictable because numbered gives out ids from 100 in
 * source order.
 */
#include "rust-syntax/src/ty.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"

using namespace rust_syntax;
using namespace rust_syntax::token;
using syntax_fixture::flat;
using syntax_fixture::numbered;
using syntax_fixture::read_back;

namespace {

// The span that an error at the end of top-level input reports. Being below 100, it cannot be
// mistaken for the span of a token made by numbered.
const Span kScope{7};

std::string kind_name(const ty::Type& t) {
  // Must follow the order of the alternatives in Type::kind, since index() picks the name.
  static const char* names[] = {"Array", "BareFn", "Group",  "ImplTrait",   "Infer",
                                "Macro", "Never",  "Paren",  "Path",        "Ptr",
                                "Reference", "Slice", "TraitObject", "Tuple"};
  return names[t.kind.index()];
}

// Gives parse_type the form that parse_all and read_back call: one argument, the stream.
auto parse_ty = [](parse::ParseStream& s) { return ty::parse_type(s); };

// One identifier before a `,` or the end takes a short route; it reads the
// same path, spans included, as the general one (which `;` after it takes).
TEST(Type, OneIdentifierIsThePathTheGeneralRouteReads) {
  for (const char* name : {"u64", "Self", "r#type", "union", "crate", "self", "super", "Über"}) {
    for (const char* after : {"", ",", ", x"}) {
      const std::string src = std::string(name) + after;
      // The stream is parsed directly because input may be left over: from `u64, x` the type takes
      // `u64` and leaves `, x`.
      parse::ParseStream quick(numbered(src), kScope);
      auto a = ty::parse_type(quick);
      // The name is the first token here as well and gets id 100 in both streams, so the flattened
      // texts can be compared with their spans.
      parse::ParseStream general(numbered(std::string(name) + ";"), kScope);
      auto b = ty::parse_type(general);
      ASSERT_TRUE(a && b) << src;
      EXPECT_EQ(kind_name(*a), "Path") << src;
      EXPECT_EQ(kind_name(*b), "Path") << src;
      EXPECT_EQ(flat(to_tokens::to_token_stream(*a)), flat(to_tokens::to_token_stream(*b))) << src;
      const auto& path = std::get<ty::TypePath>(a->kind).path;
      EXPECT_FALSE(path.qself);
      EXPECT_TRUE(path.path.leading_colon.empty());
      ASSERT_EQ(path.path.segments.size(), 1u);
      EXPECT_TRUE(path.path.segments[0].arguments.empty());
      // Only the variant with nothing after the name may use up the stream; otherwise the comma
      // has to be still there for the caller.
      EXPECT_EQ(quick.is_empty(), *after == '\0') << src;
    }
  }
  // Keywords are no path: `_`, `dyn` and `fn` keep their own readings or errors.
  for (const char* src : {"_", "_,", "dyn", "fn,", "impl"}) {
    parse::ParseStream in(numbered(src), kScope);
    auto t = ty::parse_type(in);
    // Both outcomes are fine: `_` reads as Infer and a lone `dyn` is an error. What must not
    // happen is that the short route takes the keyword for a name.
    EXPECT_TRUE(!t || kind_name(*t) != "Path") << src;
  }
}

TEST(Type, ParsesAndPrintsBackTokenForToken) {
  struct Case {
    const char* src;
    const char* kind;
  };
  const Case cases[] = {
      {"u8", "Path"},
      {"::std::vec::Vec<u8>", "Path"},
      {"Vec<Vec<u8>>", "Path"},
      {"Vec<Vec<Vec<u8>>>", "Path"},
      {"HashMap<String, Vec<(i32, &'a str)>>", "Path"},
      {"Option<Box<dyn Error + Send + Sync + 'static>>", "Path"},
      {"<T as Iterator>::Item", "Path"},
      {"<T>::Assoc", "Path"},
      {"<Vec<u8> as IntoIterator>::IntoIter", "Path"},
      {"<<T as A>::B as C>::D", "Path"},
      {"Vec<<T as A>::B>", "Path"},
      {"Self", "Path"},
      {"Self::Item", "Path"},
      {"crate::model::User", "Path"},
      {"super::super::X", "Path"},
      {"T::Assoc<'a>", "Path"},
      {"Foo<'a, 'static, '_, T>", "Path"},
      {"Foo<3, -1, { N + 1 }, true, 'c'>", "Path"},
      {"impl Iterator<Item = u8>", "ImplTrait"},
      {"impl Iterator<Item: Clone + Send>", "ImplTrait"},
      {"dyn for<'a> Fn(&'a str) -> bool + Send", "TraitObject"},
      {"Box<dyn FnMut(u8, u16) + 'a>", "Path"},
      {"impl LendingIter<Item<'a> = &'a u8>", "ImplTrait"},
      {"impl Trait<N = 3>", "ImplTrait"},
      {"impl Sized + use<'a, T>", "ImplTrait"},
      {"Box<dyn ?Sized + (Send)>", "Path"},
      {"Box<dyn ~const Drop>", "Path"},
      {"Box<Trait + Send>", "Path"},
      // A lifetime followed by `+` starts a trait object without `dyn`, also
      // as a generic argument.
      {"'a + Send", "TraitObject"},
      {"'x + 'y", "TraitObject"},
      {"Box<'a + Send>", "Path"},
      {"&'a mut [u8; 4]", "Reference"},
      {"&&str", "Reference"},
      {"&mut dyn Write", "Reference"},
      {"*const u8", "Ptr"},
      {"*mut *const ()", "Ptr"},
      {"()", "Tuple"},
      {"(u8,)", "Tuple"},
      {"(u8, String, (i32, i64),)", "Tuple"},
      {"(u8)", "Paren"},
      {"[u8]", "Slice"},
      {"[u8; 16]", "Array"},
      {"[[u8; N * 2]; { M }]", "Array"},
      {"_", "Infer"},
      {"!", "Never"},
      {"fn()", "BareFn"},
      {"fn(u8) -> u8", "BareFn"},
      {"for<'a> unsafe extern \"C\" fn(x: &'a u8, _: i32, ...) -> i32", "BareFn"},
      {"extern fn(#[attr] u8,)", "BareFn"},
      {"fn(_) -> _", "BareFn"},
      {"my_macro!(u8)", "Macro"},
      {"r#type::r#struct", "Path"},
      {"Fn(&str) -> Result<(), E>", "Path"},
  };
  for (const Case& c : cases) {
    // Comparing the variant matters in addition to the tokens: `(u8)` and `(u8,)` both print back
    // correctly, yet one must be a Paren and the other a Tuple.
    if (auto r = read_back(c.src, parse_ty, kScope)) {
      EXPECT_EQ(kind_name(*r), c.kind) << c.src;
    }
  }
}

TEST(Type, ClosingAnglesSplitFromJointPuncts) {
  struct Case {
    const char* src;
    const char* rest;
  };
  // Closing angles are taken one `>` at a time, even from a run of joined puncts. In
  // `Vec<Vec<u8>>>= x` two of the three close the lists, and the third stays joined to `=` as the
  // operator `>=`.
  const Case cases[] = {
      {"Vec<u8>= x", "= x"},
      {"Vec<Vec<u8>>= x", "= x"},
      {"Vec<Vec<u8>>>= x", ">= x"},
      {"Option<u8>> y", "> y"},
      {"u8 as", "as"},
      {"&dyn A + B", "+ B"},  // `&` takes no bounds after the first
  };
  for (const Case& c : cases) {
    parse::ParseStream s(numbered(c.src), kScope);
    auto r = ty::parse_type(s);
    // The error is only evaluated when the assertion fails, so r.error() is not touched on a
    // successful result.
    ASSERT_TRUE(r) << c.src << ": " << r.error().message;
    EXPECT_EQ(printer::to_string(s.take_rest()), c.rest) << c.src;
  }
  // The `>` a type ends with is re-emitted Alone, so it never glues to
  // whatever the generated code puts after it.
  parse::ParseStream s(numbered("Vec<u8>=1"), kScope);
  auto r = ty::parse_type(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(printer::to_string(to_tokens::to_token_stream(*r)), "Vec < u8 >");
}

TEST(Type, Structure) {
  auto t = parse::parse_all(numbered("<T as Iterator>::Item"), parse_ty).value();
  // Refers into `t`, which is reused below. The same holds for the other references and pointers
  // taken from it: each must be read before `t` is assigned again.
  const path::QPath& q = t.get<ty::TypePath>()->path;
  ASSERT_TRUE(q.qself && q.qself->trait_path);
  EXPECT_TRUE(q.qself->trait_path->is_ident("Iterator"));
  // The trait's path is held in qself, so only `Item` remains as a segment here.
  EXPECT_EQ(q.path.segments.size(), 1u);

  t = parse::parse_all(numbered("HashMap<K, V,>"), parse_ty).value();
  const auto& seg = t.get<ty::TypePath>()->path.path.segments[0];
  const auto& args = std::get<path::AngleBracketedArgs>(seg.arguments.kind);
  // The comma after `V` is a trailing separator and not a third argument.
  EXPECT_EQ(args.args.size(), 2u);
  EXPECT_TRUE(args.args.trailing_punct());

  t = parse::parse_all(numbered("Foo<'a, T, 3, Item = u8, N = 4, X: Copy>"), parse_ty).value();
  const auto& ga = std::get<path::AngleBracketedArgs>(
                       t.get<ty::TypePath>()->path.path.segments[0].arguments.kind)
                       .args;
  // One argument of each kind, in source order. `Item = u8` and `N = 4` look alike up to the `=`;
  // what follows it decides between an associated type and an associated constant.
  ASSERT_EQ(ga.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<lifetime::Lifetime>(ga[0].kind));
  EXPECT_TRUE(std::holds_alternative<node::Box<ty::Type>>(ga[1].kind));
  EXPECT_TRUE(std::holds_alternative<path::GenericArgument::Const>(ga[2].kind));
  EXPECT_TRUE(std::holds_alternative<path::GenericArgument::AssocType>(ga[3].kind));
  EXPECT_TRUE(std::holds_alternative<path::GenericArgument::AssocConst>(ga[4].kind));
  EXPECT_TRUE(std::holds_alternative<path::GenericArgument::Constraint>(ga[5].kind));

  t = parse::parse_all(numbered("dyn A + B + 'a"), parse_ty).value();
  // A lifetime counts as a bound, next to the two traits.
  EXPECT_EQ(t.get<ty::TypeTraitObject>()->bounds.size(), 3u);

  t = parse::parse_all(numbered("&'a mut T"), parse_ty).value();
  const auto* ref = t.get<ty::TypeReference>();
  ASSERT_TRUE(ref && ref->lifetime && ref->mutability);
  EXPECT_EQ(ref->lifetime->name(), "'a");

  t = parse::parse_all(numbered("fn(u8, b: u16, ...) -> u8"), parse_ty).value();
  const auto* f = t.get<ty::TypeBareFn>();
  ASSERT_TRUE(f);
  // The `...` is kept in `variadic` and is not counted among the inputs.
  EXPECT_EQ(f->inputs.size(), 2u);
  EXPECT_FALSE(f->variadic.empty());
  EXPECT_TRUE(f->output.ty);
}

TEST(Type, Errors) {
  struct Case {
    const char* src;
    const char* message;
    Span span;
  };
  // Ids count from 100, and a group uses one for each delimiter. In `Vec<u8>>` the tokens are 100
  // to 104, so the surplus `>` is 104. In `[u8; ]` the input runs out inside the group, and the
  // error points to its closing bracket, 103, where at top level it would be kScope.
  const Case cases[] = {
      {"", "unexpected end of input, expected type", kScope},
      {"*u8", "expected `mut` or `const` keyword in raw pointer type", Span{101}},
      {"Vec<u8", "unexpected end of input, expected `,`", kScope},
      {"Vec<u8>>", "unexpected token", Span{104}},
      {"[u8; ]", "unexpected end of input, expected expression", Span{103}},
      {"(u8 u8)", "expected `,`", Span{102}},
      {"fn", "unexpected end of input, expected parentheses", kScope},
      {"&'a", "unexpected end of input, expected type", kScope},
      {"<T as>::X", "expected identifier", Span{103}},
      {"<T>", "unexpected end of input, expected `::`", kScope},
      {"&dyn A + B", "unexpected token", Span{103}},
      {"Vec<,>", "expected type", Span{102}},
      {"=", "expected type", Span{100}},
      {"struct", "expected type", Span{100}},
      {"for<T> fn()", "expected lifetime", Span{102}},
      {"dyn", "unexpected end of input, expected identifier", kScope},
      // Alone, a lifetime is no type.
      {"'x", "expected type, found lifetime", Span{100}},
      {"('x)", "expected type, found lifetime", Span{101}},
  };
  for (const Case& c : cases) {
    auto r = parse::parse_all(numbered(c.src), parse_ty, kScope);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().message, c.message) << c.src;
    // Only the start is compared, which is the place where the error begins.
    EXPECT_EQ(r.error().start, c.span) << c.src;
  }
}

TEST(Type, InvisibleGroupIsKept) {
  TokenStream inner = numbered("_");
  TokenStream input;
  // Built by hand because a group without delimiters cannot be written in source text.
  input.push(Group(Delimiter::None, inner, Span{50}));
  auto t = parse::parse_all(input, parse_ty).value();
  ASSERT_TRUE(t.get<ty::TypeGroup>());
  // is_infer looks through the invisible group, which is there only to hold tokens together, but
  // not through written parentheses, as the `(_)` below shows.
  EXPECT_TRUE(ty::is_infer(t));
  EXPECT_EQ(flat(to_tokens::to_token_stream(t)), flat(input));
  EXPECT_FALSE(ty::is_infer(parse::parse_all(numbered("(_)"), parse_ty).value()));
}

TEST(Type, HostileNestingIsAnErrorNotACrash) {
  // A flat run of puncts, so neither the lexer nor numbered has to nest; the depth is purely that
  // of the type parser.
  std::string refs(100000, '&');
  refs += "u8";
  auto r = parse::parse_all(numbered(refs), parse_ty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "nesting too deep to parse");

  std::string vecs;
  // Angle brackets are puncts as well and form no token groups, so generic arguments need the
  // parser's own depth limit.
  for (int i = 0; i < 400; ++i) vecs += "Vec<";
  vecs += "u8";
  for (int i = 0; i < 400; ++i) vecs += ">";
  EXPECT_FALSE(parse::parse_all(numbered(vecs), parse_ty));

  std::string ok;
  // The counterpart to the rejection: 50 levels must still parse, which places the limit for
  // nested `Vec` between 50 and 400.
  for (int i = 0; i < 50; ++i) ok += "Vec<";
  ok += "u8";
  for (int i = 0; i < 50; ++i) ok += ">";
  EXPECT_TRUE(parse::parse_all(numbered(ok), parse_ty));
}

TEST(Path, Styles) {
  // Fixes the style so that parse_all can call it with the stream alone; in this style arguments
  // need `::` before the `<`.
  auto expr_path = [](parse::ParseStream& s) { return path::parse_path(s, path::PathStyle::Expr); };
  auto p = parse::parse_all(numbered("Vec::<u8>::with_capacity"), expr_path).value();
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_FALSE(p.segments[0].arguments.empty());
  // The `::` in front of the arguments is kept and printed again, because without it the `<` would
  // read as a comparison in an expression.
  EXPECT_EQ(printer::to_string(to_tokens::to_token_stream(p)), "Vec :: < u8 > :: with_capacity");

  // In an expression, `<` after a segment compares.
  parse::ParseStream s(numbered("a < b"));
  // Parsed from the stream and not with parse_all, since the point is where the path stops and
  // what it leaves behind.
  p = path::parse_path(s, path::PathStyle::Expr).value();
  EXPECT_TRUE(p.is_ident("a"));
  EXPECT_EQ(printer::to_string(s.take_rest()), "< b");

  // A module path takes no arguments.
  parse::ParseStream m(numbered("::a::b<T>"));
  p = path::parse_path(m, path::PathStyle::Mod).value();
  EXPECT_EQ(p.segments.size(), 2u);
  // A path of two segments is no single identifier, so there is none to return.
  EXPECT_EQ(p.get_ident(), nullptr);
  EXPECT_EQ(printer::to_string(m.take_rest()), "< T >");

  // `use`-tree continuations are no path segments.
  parse::ParseStream u(numbered("a::{b}"));
  p = path::parse_path(u, path::PathStyle::Mod).value();
  // The path ends at `a`: a brace after `::` cannot begin a segment, and this is no error, so that
  // the caller can go on with the braces.
  EXPECT_TRUE(p.is_ident("a"));
}

}  // namespace
