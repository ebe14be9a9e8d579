#pragma once
// The parse cursor and the node parsers built on it.
//
// A ParseStream is a cursor over a token buffer. It is cheap to copy: a copy
// (fork()) is an independent position over the same buffer, so a parser can
// try something speculatively and commit with advance_to(). Groups are
// entered through parse_group(), which yields a nested ParseStream whose
// scope span is the group's closing delimiter.
//
// Token-level reads (ident, punct, literal, and groups with a real
// delimiter) look through None-delimited groups, the invisible groups the
// compiler puts around macro_rules fragments; tree-level reads (peek_tree,
// next_tree) see them as groups.
//
// Errors: error(msg) is at the next token (a group: its opening delimiter);
// at the end of the input it is "unexpected end of input, " + msg at the
// scope span. One parse function per syntax node, each returning
// Result<Node>; later node parsers (paths, types, expressions, attributes,
// generics, items) are written the same way on this cursor.
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/token.hpp"
#include "support/try.hpp"

namespace rust_syntax::parse {

namespace detail {
struct Buffer;
}

class ParseStream;

// A group entered by parse_delimited: the group token and a cursor over its
// contents.
struct Delimited;

class ParseStream {
 public:
  // scope: the span for errors at the end of the input (the call site for a
  // macro's whole input, a literal's span for the Rust text inside it).
  explicit ParseStream(token::TokenStream tokens, token::Span scope = token::Span::call_site());
  // Over a group's contents, shared rather than copied (`group.stream`).
  explicit ParseStream(std::shared_ptr<const token::TokenStream> tokens,
                       token::Span scope = token::Span::call_site());

  bool is_empty() const { return pos_ == end_; }
  token::Span scope() const { return scope_; }
  // The span of the next token (a group's opening delimiter), or the scope
  // at the end.
  token::Span span() const;
  error::Error error(std::string message) const;

  // Pointers stay valid while any cursor over this buffer lives.
  const token::TokenTree* peek_tree() const;
  const token::Ident* peek_ident() const;
  // A non-raw identifier with this exact name (a keyword, say).
  bool peek_ident(std::string_view name) const;
  const token::Punct* peek_punct() const;
  // A sequence of punct characters such as "::" or "=>", every one but the
  // last Joint.
  bool peek_punct(std::string_view seq) const;
  const token::Literal* peek_literal() const;
  const token::Group* peek_group(token::Delimiter delimiter) const;
  // The next tree is an invisible group (a macro_rules fragment), which the
  // token reads above would look into.
  bool peek_none_group() const;

  // Punctuation: the one vocabulary every parser reads it with.
  //   peek_char(';')   one punct character, whatever follows it (the `<`
  //                    of `<=`, the `|` of `||`)
  //   peek_op("::")    the whole operator: every punct but the last Joint,
  //                    and the last not the start of a longer operator
  //                    (`&` is not the start of `&&`, nor `=` of `==`)
  //   parse_char('>')  reads one character, made Alone: the grammar splits
  //                    `>>` and `>=` inside generics and before `= x`
  //   parse_op("=>")   reads the whole operator, its last punct made Alone
  //                    so that the re-emitted operator never glues to what
  //                    follows it
  //   take_op("..=")   parse_op when the operator is there
  // The reads fail with "expected `;`" / "expected `=>`" at the next token.
  // All of them look through invisible groups like the token reads.
  bool peek_char(char ch) const;
  bool peek_op(std::string_view seq) const;
  [[nodiscard]] error::Result<token::Punct> parse_char(char ch);
  [[nodiscard]] error::Result<token::TokenStream> parse_op(std::string_view seq);
  // parse_op for a list's separator (at most Separator::kMax puncts), held
  // in place rather than as a stream.
  [[nodiscard]] error::Result<punctuated::Separator> parse_separator(std::string_view seq);
  std::optional<token::TokenStream> take_op(std::string_view seq);

  ParseStream fork() const { return *this; }
  // Moves this cursor to where a fork of it stands.
  void advance_to(const ParseStream& fork) { pos_ = fork.pos_; }

  // The tokens consumed since `begin` (an earlier copy of this cursor), so a
  // node can keep the user's tokens and print them back as written. Groups
  // lying wholly inside the range are kept whole, invisible ones included;
  // of an invisible group the range only partly covers (it was looked
  // through), the covered tokens are kept without the group. A cursor over
  // another buffer, or one standing after this cursor, is a programming
  // error (vorn_support::Fatal).
  token::TokenStream tokens_since(const ParseStream& begin) const;

  // Consume one whole tree (nothing at the end).
  std::optional<token::TokenTree> next_tree();
  [[nodiscard]] error::Result<token::TokenTree> parse_token_tree();
  // Consume one token of a kind, looking through None groups; nothing (and
  // no movement) if the next token is of another kind.
  std::optional<token::Ident> next_ident();
  std::optional<token::Punct> next_punct();
  std::optional<token::Literal> next_literal();
  // Everything left, as trees.
  token::TokenStream take_rest();

  // "unexpected token" at the first leftover token (a group: its whole
  // span), looking into None groups; empty None groups are no leftover.
  [[nodiscard]] error::Result<void> expect_end() const;

  // Enters a group with that delimiter: "expected parentheses", "expected
  // curly braces", "expected square brackets", "expected invisible group".
  [[nodiscard]] error::Result<ParseStream> parse_group(token::Delimiter delimiter);
  [[nodiscard]] error::Result<Delimited> parse_delimited(token::Delimiter delimiter);

 private:
  ParseStream(std::shared_ptr<const detail::Buffer> buf, std::size_t pos, std::size_t end,
              token::Span scope);
  std::size_t through_none(std::size_t p) const;
  std::size_t skip(std::size_t p) const;  // past the entry at p
  std::size_t settle(std::size_t p) const;

  std::shared_ptr<const detail::Buffer> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  token::Span scope_;
};

struct Delimited {
  token::Group group;
  ParseStream content;
};

// ---- running parsers --------------------------------------------------------

template <class F>
using parsed_t = typename std::remove_cvref_t<std::invoke_result_t<F&, ParseStream&>>::value_type;

template <class T, class F>
using parse_result_t = error::Result<std::conditional_t<std::is_void_v<T>, parsed_t<F>, T>>;

// Runs the parser on the stream and requires it to consume everything
// ("unexpected token" at the first leftover token).
template <class T = void, class F>
[[nodiscard]] parse_result_t<T, F> parse_to_end(ParseStream& input, F&& parser) {
  if constexpr (std::is_void_v<typename parse_result_t<T, F>::value_type>) {
    TRY_VOID(std::invoke(parser, input));
    TRY_VOID(input.expect_end());
    return {};
  } else {
    auto r = TRY(std::invoke(parser, input));
    TRY_VOID(input.expect_end());
    return r;
  }
}

template <class T = void, class F>
[[nodiscard]] parse_result_t<T, F> parse_all(const token::TokenStream& tokens, F&& parser,
                               token::Span scope = token::Span::call_site()) {
  ParseStream input(tokens, scope);
  return parse_to_end<T>(input, std::forward<F>(parser));
}

template <class T, class F>
using terminated_t = punctuated::Punctuated<std::conditional_t<std::is_void_v<T>, parsed_t<F>, T>>;

// Items separated by `sep` (a punct sequence), an optional trailing
// separator, up to the end of the input; the separators are kept.
template <class T = void, class F>
[[nodiscard]] error::Result<terminated_t<T, F>> parse_terminated(ParseStream& input, F&& item,
                                                                 std::string_view sep = ",");

// ---- node parsers -----------------------------------------------------------

// Strict and reserved keywords (and `_`), which parse_ident refuses.
bool is_keyword(std::string_view name);

// An identifier that is not a keyword (raw identifiers always are fine):
// "expected identifier", or "expected identifier, found keyword `fn`".
[[nodiscard]] error::Result<token::Ident> parse_ident(ParseStream& input);
// Any identifier, keywords included.
[[nodiscard]] error::Result<token::Ident> parse_any_ident(ParseStream& input);
// The (non-raw) identifier `word`: "expected `word`".
[[nodiscard]] error::Result<token::Ident> parse_keyword(ParseStream& input, std::string_view word);

struct LitStr {
  std::string value;
  token::Span span;
  token::Literal token;

  void to_tokens(token::TokenStream& out) const { out.push(token); }
};
// "expected string literal" for anything but a string literal; the
// literal's own decoding errors otherwise.
[[nodiscard]] error::Result<LitStr> parse_lit_str(ParseStream& input);

// Parses the value of a string literal as Rust (a path or type written in a
// string): lexed with the literal's span on every token, parsed to the end
// with the literal's span as scope, so every error points at the literal.
template <class T = void, class F>
[[nodiscard]] parse_result_t<T, F> parse_lit_str_with(const LitStr& lit, F&& parser);

struct LitBool {
  bool value = false;
  token::Span span;

  void to_tokens(token::TokenStream& out) const {
    out.push(token::Ident{value ? "true" : "false", false, span});
  }
};
// `true` or `false`: "expected boolean literal".
[[nodiscard]] error::Result<LitBool> parse_lit_bool(ParseStream& input);

struct LitInt {
  literal::IntValue value;
  token::Span span;
  token::Literal token;

  void to_tokens(token::TokenStream& out) const { out.push(token); }
  std::string base10_digits() const { return value.base10_digits(); }
  const std::string& suffix() const { return value.suffix; }
  // The value as N: "number too large to fit in target type" at the literal.
  template <std::integral N>
  [[nodiscard]] error::Result<N> base10_parse() const;
};
// "expected integer literal".
[[nodiscard]] error::Result<LitInt> parse_lit_int(ParseStream& input);

// ---- template definitions ---------------------------------------------------

template <std::integral N>
error::Result<N> LitInt::base10_parse() const {
  using U = unsigned __int128;
  const U mag = value.magnitude;
  bool fits;
  if (value.negative && mag != 0) {
    fits = std::is_signed_v<N> &&
           mag <= static_cast<U>(std::numeric_limits<N>::max()) + 1;  // two's complement min
  } else {
    fits = mag <= static_cast<U>(std::numeric_limits<N>::max());
  }
  if (!fits) return std::unexpected(error::Error(span, "number too large to fit in target type"));
  if (value.negative && mag != 0) {
    // -(mag - 1) - 1 stays in range for the most negative value.
    return static_cast<N>(-static_cast<N>(mag - 1) - 1);
  }
  return static_cast<N>(mag);
}

template <class T, class F>
parse_result_t<T, F> parse_lit_str_with(const LitStr& lit, F&& parser) {
  auto tokens = TRY(lexer::lex(lit.value, lit.span));
  return parse_all<T>(tokens, std::forward<F>(parser), lit.span);
}

template <class T, class F>
error::Result<terminated_t<T, F>> parse_terminated(ParseStream& input, F&& item, std::string_view sep) {
  terminated_t<T, F> items;
  while (!input.is_empty()) {
    items.push_value(TRY(std::invoke(item, input)));
    if (input.is_empty()) break;
    items.push_punct(TRY(input.parse_separator(sep)));
  }
  return items;
}

}  // namespace rust_syntax::parse
