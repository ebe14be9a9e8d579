#pragma once
// The quasi-quoter: token streams written as templates of the Rust they
// emit.
//
//   quote("impl #trait_ for #ty { fn f() -> [u8; 2] { [#(#bytes),*] } }",
//         {{"trait_", trait_path}, {"ty", ty}, {"bytes", byte_literals}});
//
// - `#name` interpolates the binding `name`: a stream, a tree, any syntax
//   node with `to_tokens(TokenStream&) const`, an optional one (nothing when
//   empty).
// - `#( ... )*` and `#( ... ) SEP *` repeat their body once per element of the
//   list bindings used inside it (all of the same length), with the one-token
//   separator SEP between repetitions; single bindings used inside repeat
//   unchanged. Repetitions do not nest. A list binding is a std::vector of
//   streams, trees or nodes.
// - Any other `#` is an ordinary token (`#[derive(...)]`).
// Fixed template tokens carry the call-site span (quote) or the given span
// (quote_spanned); interpolated tokens keep their own. A fixed punct right
// before an interpolation, and a separator punct, are Alone, so a
// punct interpolated after them is never glued to them.
//
// A template that does not lex or is malformed, an unknown binding name, a
// list binding outside a repetition, a repetition without a list binding or
// with lists of different lengths are programming errors: vorn_support::Fatal.
// Each template is lexed and compiled once per process and kept, so a
// template is a Template: a string literal, checked at compile time (its
// constructor is consteval), never a computed text; anything computed goes
// in through a binding. Long templates are named constants laid out as the
// Rust they emit:
//
//   inline constexpr quote::Template MIGRATOR = R"(
//       ::vorn::migrate::Migrator { ... }
//   )";
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::quote {

class Template {
 public:
  // Only a character array with static storage (a string literal, or a
  // constant array) passes: a computed text is not a constant expression.
  template <std::size_t N>
  consteval Template(const char (&text)[N]) : text_(text, N - 1) {}
  // A writable array could change after its first use.
  template <std::size_t N>
  Template(char (&text)[N]) = delete;

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

class Value {
 public:
  using Variant =
      std::variant<token::TokenStream, token::TokenTree, std::vector<token::TokenStream>,
                   std::vector<token::TokenTree>>;

  Value(token::TokenStream s) : v_(std::move(s)) {}
  Value(token::TokenTree t) : v_(std::move(t)) {}
  Value(token::Group g) : v_(token::TokenTree(std::move(g))) {}
  Value(token::Ident i) : v_(token::TokenTree(std::move(i))) {}
  Value(token::Punct p) : v_(token::TokenTree(std::move(p))) {}
  Value(token::Literal l) : v_(token::TokenTree(std::move(l))) {}
  template <to_tokens::ToTokens T>
  Value(const T& node) : v_(to_tokens::to_token_stream(node)) {}
  template <to_tokens::Appendable T>
  Value(const std::optional<T>& node) : v_(to_tokens::to_token_stream(node)) {}

  Value(std::vector<token::TokenStream> v) : v_(std::move(v)) {}
  Value(std::vector<token::TokenTree> v) : v_(std::move(v)) {}
  Value(const std::vector<token::Ident>& v) : v_(std::vector<token::TokenTree>(v.begin(), v.end())) {}
  Value(const std::vector<token::Literal>& v)
      : v_(std::vector<token::TokenTree>(v.begin(), v.end())) {}
  Value(const std::vector<token::Punct>& v) : v_(std::vector<token::TokenTree>(v.begin(), v.end())) {}
  Value(const std::vector<token::Group>& v) : v_(std::vector<token::TokenTree>(v.begin(), v.end())) {}
  template <to_tokens::ToTokens T>
  Value(const std::vector<T>& nodes) : v_(streams(nodes)) {}

  const Variant& variant() const { return v_; }
  bool is_list() const { return v_.index() >= 2; }

 private:
  template <class T>
  static std::vector<token::TokenStream> streams(const std::vector<T>& nodes) {
    std::vector<token::TokenStream> out;
    out.reserve(nodes.size());
    for (const T& n : nodes) out.push_back(to_tokens::to_token_stream(n));
    return out;
  }

  Variant v_;
};

struct Binding {
  std::string_view name;
  Value value;
};

token::TokenStream quote(Template tmpl, std::initializer_list<Binding> bindings = {});
token::TokenStream quote_spanned(token::Span span, Template tmpl,
                                 std::initializer_list<Binding> bindings = {});

}  // namespace rust_syntax::quote
