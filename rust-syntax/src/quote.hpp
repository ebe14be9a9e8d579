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

// What a binding refers to: a stream, a tree or a token, a syntax node, an
// optional one, or a list of any of these. It holds only a reference: a
// Binding lives in the argument list of one quote call (temporaries passed
// there outlive the call), and the expansion appends the value straight into
// the stream it builds, a node printing itself there, without copying it
// into a stream of its own first.
class Value {
 public:
  template <to_tokens::Appendable T>
  Value(const T& x) : p_(&x), append_(&append_one<T>) {}
  template <to_tokens::Appendable T>
  Value(const std::optional<T>& x) : p_(&x), append_(&append_one<std::optional<T>>) {}
  template <to_tokens::Appendable T>
  Value(const std::vector<T>& xs)
      : p_(&xs), append_(&append_nth<T>), size_(xs.size()), list_(true) {}
  // The same for what only converts to these (a braced list of trees, say).
  Value(const token::TokenStream& s) : p_(&s), append_(&append_one<token::TokenStream>) {}
  Value(const token::TokenTree& t) : p_(&t), append_(&append_one<token::TokenTree>) {}
  Value(const std::vector<token::TokenStream>& xs)
      : p_(&xs), append_(&append_nth<token::TokenStream>), size_(xs.size()), list_(true) {}
  Value(const std::vector<token::TokenTree>& xs)
      : p_(&xs), append_(&append_nth<token::TokenTree>), size_(xs.size()), list_(true) {}

  bool is_list() const { return list_; }
  // The length of a list.
  std::size_t size() const { return size_; }
  // Appends the value, or the element `index` of a list.
  void append_to(token::TokenStream& out, std::size_t index) const { append_(p_, index, out); }

 private:
  using AppendFn = void (*)(const void*, std::size_t, token::TokenStream&);

  template <class T>
  static void append_one(const void* p, std::size_t, token::TokenStream& out) {
    to_tokens::append(out, *static_cast<const T*>(p));
  }
  template <class T>
  static void append_nth(const void* p, std::size_t index, token::TokenStream& out) {
    to_tokens::append(out, (*static_cast<const std::vector<T>*>(p))[index]);
  }

  const void* p_;
  AppendFn append_;
  std::size_t size_ = 0;
  bool list_ = false;
};

struct Binding {
  std::string_view name;
  Value value;
};

token::TokenStream quote(Template tmpl, std::initializer_list<Binding> bindings = {});
token::TokenStream quote_spanned(token::Span span, Template tmpl,
                                 std::initializer_list<Binding> bindings = {});

}  // namespace rust_syntax::quote
