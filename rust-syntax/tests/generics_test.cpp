#include "rust-syntax/src/generics.hpp"

#include <gtest/gtest.h>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/quote.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"
#include "support/fatal.hpp"

using namespace rust_syntax;
using token::TokenStream;

namespace {

TokenStream lexed(std::string_view src, token::Span span = token::Span::call_site()) {
  auto t = lexer::lex(src, span);
  EXPECT_TRUE(t) << src;
  return t ? *t : TokenStream{};
}

// `<params>` followed by an optional where clause.
generics::Generics parse(std::string_view src, token::Span span = token::Span::call_site()) {
  parse::ParseStream input(lexed(src, span));
  auto g = generics::parse_generics(input);
  EXPECT_TRUE(g) << src << ": " << (g ? "" : g.error().message);
  if (!g) return {};
  auto wc = generics::parse_where_clause(input);
  EXPECT_TRUE(wc) << src << ": " << (wc ? "" : wc.error().message);
  if (wc) g->where_clause = std::move(*wc);
  EXPECT_TRUE(input.is_empty()) << src;
  return std::move(*g);
}

std::string print(const TokenStream& t) { return printer::to_string(t); }

TEST(Generics, SplitForImpl) {
  const struct {
    const char* source;
    const char* impl;
    const char* type;
    const char* where;
    const char* reprinted;  // the parameter list as written
  } cases[] = {
      {"", "", "", "", ""},
      {"<>", "", "", "", "< >"},
      {"<T>", "< T >", "< T >", "", "< T >"},
      {"<'a, T: Clone = u8> where T: Send", "< 'a , T : Clone >", "< 'a , T >", "where T : Send",
       "< 'a , T : Clone = u8 >"},
      // Lifetimes first, whatever the order written; defaults dropped.
      {"<T = i32, 'a: 'b + 'c, const N: usize = 3, 'b>",
       "< 'a : 'b + 'c , 'b , T , const N : usize >", "< 'a , 'b , T , N >", "",
       "< T = i32 , 'a : 'b + 'c , const N : usize = 3 , 'b >"},
      {"<T: Iterator<Item = u8>>", "< T : Iterator < Item = u8 > >", "< T >", "",
       "< T : Iterator < Item = u8 > >"},
      {"<T: ?Sized + for<'x> Fn(&'x u8) -> u8,>", "< T : ? Sized + for < 'x > Fn ( & 'x u8 ) -> u8 >",
       "< T >", "", "< T : ? Sized + for < 'x > Fn ( & 'x u8 ) -> u8 , >"},
      {"<T:> where 'a: 'b, for<'x> &'x T: Into<u8>, Vec<T>: Default,", "< T >", "< T >",
       "where 'a : 'b , for < 'x > & 'x T : Into < u8 > , Vec < T > : Default", "< T : >"},
      {"<#[cfg(x)] T, const N: u8 = { 1 + 2 }>", "< # [ cfg ( x ) ] T , const N : u8 >", "< T , N >", "",
       "< # [ cfg ( x ) ] T , const N : u8 = { 1 + 2 } >"},
      {"<T> where", "< T >", "< T >", "", "< T >"},
  };
  // Take `<T = i32, 'a: 'b + 'c, const N: usize = 3, 'b>`. The impl list moves 'a and 'b to the
  // front, keeps the bounds and drops `= i32` and `= 3`. The type list keeps names only, so `const
  // N: usize` shrinks to `N`.
  for (const auto& c : cases) {
    generics::Generics g = parse(c.source);
    generics::SplitForImpl split = generics::split_for_impl(g);
    EXPECT_EQ(print(split.impl_generics), c.impl) << c.source;
    EXPECT_EQ(print(split.type_generics), c.type) << c.source;
    EXPECT_EQ(print(split.where_clause), c.where) << c.source;
    // Printing the Generics itself gives the parameters alone, in written order with defaults and
    // trailing comma. The where clause is not part of it, as the `T: Send` row shows.
    EXPECT_EQ(print(to_tokens::to_token_stream(g)), c.reprinted) << c.source;
  }
}

// What the transparent Type derive does to `Wrapper<'a, T: Clone = u8>(&'a T)
// where T: Send`.
TEST(Generics, InsertAtTheFrontAndAppendPredicates) {
  const generics::Generics own = parse("<'a, T: Clone = u8> where T: Send");
  generics::Generics g = own;
  // Front means ahead of the other parameters, yet the impl list still prints lifetimes first, so
  // DB lands between 'a and T.
  g.insert_front(generics::param_from(quote::quote("DB: ::vorn::Database")));
  g.push_predicate(generics::predicate_from(quote::quote("&'a T: ::vorn::Type<DB>")));
  EXPECT_EQ(print(generics::impl_generics(g)), "< 'a , DB : :: vorn :: Database , T : Clone >");
  // The type arguments come from the untouched own: DB belongs to the impl, and the type itself
  // does not take it.
  EXPECT_EQ(print(generics::type_generics(own)), "< 'a , T >");
  EXPECT_EQ(print(generics::where_clause(g)), "where T : Send , & 'a T : :: vorn :: Type < DB >");
  // The copy was changed, not the item's own generics.
  EXPECT_EQ(print(generics::impl_generics(own)), "< 'a , T : Clone >");

  // A new lifetime in front of a list without lifetimes, a where clause made
  // for an item that has none, a trailing comma kept out of the output.
  generics::Generics h = parse("<T,>");
  h.insert_front(generics::param_from(quote::quote("R: ::vorn::Row")));
  // Inserted after R and so ahead of it; first_lifetime must find it although the parsed list had
  // no lifetime.
  h.insert_front(generics::param_from(quote::quote("'a")));
  EXPECT_EQ(h.first_lifetime()->lifetime.name(), "'a");
  h.push_predicate(generics::predicate_from(quote::quote("&'a ::std::primitive::str: ::vorn::ColumnIndex<R>")));
  h.push_predicate(generics::predicate_from(quote::quote("T: Copy")));
  EXPECT_EQ(print(generics::impl_generics(h)), "< 'a , R : :: vorn :: Row , T >");
  EXPECT_EQ(print(generics::where_clause(h)),
            "where & 'a :: std :: primitive :: str : :: vorn :: ColumnIndex < R > , T : Copy");

  // A default Generics prints as nothing, so one inserted parameter must also bring the angle
  // brackets.
  generics::Generics none;
  none.insert_front(generics::param_from(quote::quote("'q")));
  EXPECT_EQ(print(generics::impl_generics(none)), "< 'q >");
  EXPECT_EQ(print(generics::type_generics(none)), "< 'q >");
}

using syntax_fixture::exact;

// Parameters and predicates added as tokens print what the edited copy of
// the generics prints, token for token: the added ones in their place
// (lifetimes first), the item's own `<`, `>` and `where` kept.
TEST(Generics, AddedTokensPrintAsTheEditedCopy) {
  const char* const items[] = {
      "", "<>", "<T>", "<T,>", "<'a, T: Clone = u8> where T: Send", "<T> where",
      "<const N: usize, 'b: 'c> where 'b: 'c, for<'x> &'x T: Into<u8>,", "<#[cfg(x)] T, 'a>",
  };
  const std::vector<std::vector<const char*>> fronts = {
      {}, {"'q"}, {"DB: ::vorn::Database"}, {"'q", "DB: ::vorn::Database"}, {"R: ::vorn::Row", "'a"},
  };
  const std::vector<std::vector<const char*>> predicates = {
      {}, {"T: Copy"}, {"&'a ::std::primitive::str: ::vorn::ColumnIndex<R>", "Vec<Vec<u8> > : X<'a>"},
  };
  for (const char* item : items) {
    const generics::Generics own = parse(item, token::Span{7});  // apart from the added tokens
    for (const auto& front : fronts) {
      for (const auto& more : predicates) {
        generics::Generics edited = own;
        std::vector<TokenStream> front_tokens, more_tokens;
        for (const char* p : front) {
          edited.insert_front(generics::param_from(lexed(p)));
          front_tokens.insert(front_tokens.begin(), lexed(p));  // the last inserted comes first
        }
        for (const char* p : more) {
          edited.push_predicate(generics::predicate_from(lexed(p)));
          more_tokens.push_back(lexed(p));
        }
        EXPECT_EQ(exact(generics::impl_generics(own, front_tokens)), exact(generics::impl_generics(edited)))
            << item;
        EXPECT_EQ(exact(generics::where_clause(own, more_tokens)), exact(generics::where_clause(edited)))
            << item;
        // Appended after what a stream holds already, predicates moved in.
        TokenStream appended = lexed("impl");
        generics::append_impl_generics(appended, own, front_tokens);
        generics::append_where_clause(appended, own, more_tokens);
        TokenStream expected = lexed("impl");
        expected.extend(generics::impl_generics(edited));
        expected.extend(generics::where_clause(edited));
        EXPECT_EQ(exact(appended), exact(expected)) << item;
      }
    }
  }
}

// A lifetime followed by `+` starts a type, so the generators' predicates
// over such a type (`#ty: Bound`, `Json<#ty>: Bound`) parse; alone it is a
// lifetime predicate or argument.
TEST(Generics, LifetimeBeforePlusStartsAType) {
  const struct {
    const char* source;
    const char* reprinted;
  } cases[] = {
      {"'a + Send: ::vorn::decode::Decode<'a, R::Database>",
       "'a + Send : :: vorn :: decode :: Decode < 'a , R :: Database >"},
      {"'x + 'y: Trait", "'x + 'y : Trait"},
      {"::vorn::types::Json<'a + Send>: Trait<'a>", ":: vorn :: types :: Json < 'a + Send > : Trait < 'a >"},
      {"'a: 'b + 'c", "'a : 'b + 'c"},
  };
  for (const auto& c : cases) {
    const generics::WherePredicate p = generics::predicate_from(lexed(c.source));
    EXPECT_EQ(print(to_tokens::to_token_stream(p)), c.reprinted) << c.source;
  }
  EXPECT_TRUE(std::holds_alternative<generics::PredicateType>(generics::predicate_from(lexed("'a + Send: X")).kind));
  EXPECT_TRUE(std::holds_alternative<generics::PredicateLifetime>(generics::predicate_from(lexed("'a: 'b")).kind));
  // In an invisible group (a macro_rules fragment), as written.
  TokenStream grouped;
  grouped.push(token::Group(token::Delimiter::None, lexed("'a + Send")));
  grouped.extend(lexed(": Trait"));
  EXPECT_TRUE(std::holds_alternative<generics::PredicateType>(generics::predicate_from(grouped).kind));
}

// The `>` that closes the list is re-emitted Alone: a Joint `>` before `=`
// would be read back as `>=`.
TEST(Generics, ClosingBracketIsAlone) {
  generics::Generics g = parse("<T>");
  TokenStream t = generics::type_generics(g);
  // back() needs a non-empty stream, hence the fatal assertion before it.
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.trees().back().punct()->spacing, token::Spacing::Alone);
}

TEST(Generics, Errors) {
  const struct {
    const char* source;
    // An empty message marks a source that must parse; otherwise the text must match exactly.
    const char* message;
  } cases[] = {
      {"<T", "unexpected end of input, expected `,`"},
      {"<T U>", "expected `,`"},
      {"<1>", "expected lifetime, identifier or `const`"},
      {"<const N>", "expected `:`"},
      {"<fn>", "expected identifier, found keyword `fn`"},
      {"<T: Clone +>", ""},  // a trailing `+` is allowed
      {"<T = >", "expected type"},
  };
  for (const auto& c : cases) {
    // Calls parse_generics directly, because the parse helper above reports a failure whenever
    // parsing fails.
    parse::ParseStream input(lexed(c.source));
    auto g = generics::parse_generics(input);
    if (*c.message == '\0') {
      EXPECT_TRUE(g) << c.source;
      continue;
    }
    ASSERT_FALSE(g) << c.source;
    EXPECT_EQ(g.error().message, c.message) << c.source;
  }
  // The input ends where a bound's colon is due, so the end of input is reported together with the
  // token that was expected.
  parse::ParseStream input(lexed("where T"));
  auto wc = generics::parse_where_clause(input);
  ASSERT_FALSE(wc);
  EXPECT_EQ(wc.error().message, "unexpected end of input, expected `:`");

  // param_from does not return an error to its caller as the parsers do: a fragment that is no
  // parameter throws Fatal.
  EXPECT_THROW(generics::param_from(quote::quote("1")), vorn_support::Fatal);
}

}  // namespace
