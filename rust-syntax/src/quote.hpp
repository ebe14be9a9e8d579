#pragma once
// The quasi-quoter: token streams written as templates of the Rust they
// emit.
//
//   quote("impl #trait_ for #ty { fn f() -> [u8; 2] { [#(#bytes),*] } }",
//         {{"trait_", trait_path}, {"ty", ty}, {"bytes", byte_literals}});
//
// - `#name` interpolates the binding `name` (a stream or a tree).
// - `#( ... )*` and `#( ... ) SEP *` repeat their body once per element of the
//   list bindings used inside it (all of the same length), with the one-token
//   separator SEP between repetitions; single bindings used inside repeat
//   unchanged. Repetitions do not nest.
// - Any other `#` is an ordinary token (`#[derive(...)]`).
// Fixed template tokens carry the call-site span (quote) or the given span
// (quote_spanned); interpolated tokens keep their own. A fixed punct right
// before an interpolation, and a separator punct, are Alone, so a
// punct interpolated after them is never glued to them.
//
// A template that does not lex or is malformed, an unknown binding name, a
// list binding outside a repetition, a repetition without a list binding or
// with lists of different lengths are programming errors: vorn_support::Fatal.
// Each distinct template text is lexed and compiled once per process and
// kept, so templates are fixed texts; anything computed goes in through a
// binding.
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

#include "rust-syntax/src/token.hpp"

namespace rust_syntax::quote {

class Value {
 public:
  using Variant =
      std::variant<token::TokenStream, token::TokenTree, std::vector<token::TokenStream>, std::vector<token::TokenTree>>;

  Value(token::TokenStream s) : v_(std::move(s)) {}
  Value(token::TokenTree t) : v_(std::move(t)) {}
  Value(token::Group g) : v_(token::TokenTree(std::move(g))) {}
  Value(token::Ident i) : v_(token::TokenTree(std::move(i))) {}
  Value(token::Punct p) : v_(token::TokenTree(std::move(p))) {}
  Value(token::Literal l) : v_(token::TokenTree(std::move(l))) {}
  Value(std::vector<token::TokenStream> v) : v_(std::move(v)) {}
  Value(std::vector<token::TokenTree> v) : v_(std::move(v)) {}
  Value(const std::vector<token::Ident>& v) : v_(std::vector<token::TokenTree>(v.begin(), v.end())) {}
  Value(const std::vector<token::Literal>& v) : v_(std::vector<token::TokenTree>(v.begin(), v.end())) {}

  const Variant& variant() const { return v_; }
  bool is_list() const { return v_.index() >= 2; }

 private:
  Variant v_;
};

struct Binding {
  std::string_view name;
  Value value;
};

token::TokenStream quote(std::string_view tmpl, std::initializer_list<Binding> bindings = {});
token::TokenStream quote_spanned(token::Span span, std::string_view tmpl,
                          std::initializer_list<Binding> bindings = {});

}  // namespace rust_syntax::quote
