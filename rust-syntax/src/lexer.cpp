/*
 * Turns Rust source text into token trees in one pass from left to right. For each position step()
 * chooses a handler by the next few bytes; the handler moves pos_ past what it used and adds its
 * tokens to the top frame of stack_. An opening delimiter pushes a frame, and its closer pops it
 * and adds it to the frame below as one Group. Whitespace and plain comments leave no token, while
 * doc comments become `doc` attributes. All tokens and errors carry the one span given to lex, and
 * the first error ends the run without a partial result.
 */
#include "rust-syntax/src/lexer.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/unicode.hpp"
#include "support/try.hpp"

namespace rust_syntax::lexer {
using namespace rust_syntax::token;
using error::Error;
using literal::lit_str;

// The single quote is not in this set, so the `&` of `&'a` comes out Alone; quote_mark pushes the
// quote itself.
bool is_punct_char(char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*':
    case '/': case '%': case '^': case '&': case '|': case '@': case '.': case ',':
    case ';': case ':': case '#': case '$': case '?':
      return true;
    default:
      return false;
  }
}

namespace {

bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

// unicode::is_ident_continue below 0x80 (a lexer test holds them together).
bool ascii_ident_continue(char c) {
  // Setting bit 0x20 folds `A` (0x41) onto `a` (0x61). Digits and `_` are compared unfolded, since
  // the bit would turn `_` (0x5f) into 0x7f.
  const char lower = static_cast<char>(c | 0x20);
  return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Brace: return '{';
    case Delimiter::Bracket: return '[';
    case Delimiter::None: break;
  }
  return '?';
}

class Lexer {
 public:
  // The first frame is the top level. close() refuses to pop it, so stack_.back() is valid
  // throughout.
  Lexer(std::string_view src, Span span) : src_(src), span_(span) { stack_.push_back({}); }

  [[nodiscard]] std::expected<TokenStream, Error> run() {
    while (pos_ < src_.size()) {
      // Spaces and line breaks (a template's layout) are skipped here
      // rather than a step each.
      const char c = src_[pos_];
      if (c == ' ' || c == '\n') {
        ++pos_;
        continue;
      }
      // Each successful step moves pos_ forward by at least one byte, which is what ends this
      // loop; a new handler must do the same.
      TRY_VOID(step());
    }
    // Names the innermost open group: `([` reports `[`.
    if (stack_.size() > 1)
      return fail(fmt::format("unclosed delimiter: `{}`", open_char(stack_.back().delimiter)));
    return TokenStream(std::move(stack_.back().trees));
  }

 private:
  struct Frame {
    Delimiter delimiter = Delimiter::None;
    std::vector<TokenTree> trees;
  };

  using Step = std::expected<void, Error>;

  std::unexpected<Error> fail(std::string msg) const {
    return std::unexpected(Error(span_, std::move(msg)));
  }

  // The byte at pos_ + off, or -1 past the end.
  int peek(std::size_t off = 0) const {
    // The cast keeps bytes from 0x80 up positive, so they can't be mistaken for the -1 of the end
    // and step() can test for them with one comparison.
    return pos_ + off < src_.size() ? static_cast<unsigned char>(src_[pos_ + off]) : -1;
  }

  // The code point at byte position p, if it decodes.
  std::optional<unicode::Decoded> cp_at(std::size_t p) const {
    // An empty result may mean bad bytes or the end of the text; quote_mark asks peek() which of
    // the two it was.
    return unicode::decode_utf8(src_, p);
  }

  bool ident_start_at(std::size_t p) const {
    auto d = cp_at(p);
    return d && unicode::is_ident_start(d->code_point);
  }

  // The tree is built in place from its token: a by-value tree would move
  // the token's text once more.
  template <class T>
  void push(T&& token) {
    stack_.back().trees.emplace_back(std::forward<T>(token));
  }

  void push_literal(std::size_t start) {
    // The literal keeps its source spelling: prefix, quotes, escapes and suffix are copied
    // unchanged.
    push(Literal{std::string(src_.substr(start, pos_ - start)), span_});
  }

  // Consumes identifier-continue characters from pos_: ASCII ones a byte at
  // a time (identifiers are nearly all ASCII, and decoding each character
  // and asking its class cost ten times as much), then any others.
  void eat_ident_chars() {
    while (pos_ < src_.size() && ascii_ident_continue(src_[pos_])) ++pos_;
    // This loop also takes ASCII characters that follow a non-ASCII one: in `aé1b` the loop above
    // takes `a` and this one the rest.
    while (auto d = cp_at(pos_)) {
      if (!unicode::is_ident_continue(d->code_point)) break;
      pos_ += d->length;
    }
  }

  // A suffix is any identifier directly after the literal, as in `1u8`. Whether it is a meaningful
  // one is not judged here.
  void eat_suffix() {
    if (ident_start_at(pos_)) eat_ident_chars();
  }

  // The order of the tests matters. Comments come before punctuation because `/` is also an
  // operator, and prefixed literals before identifiers because `r"x"` would otherwise split into
  // `r` and a string.
  Step step() {
    int c = peek();
    if (c >= 0x80) {
      auto d = cp_at(pos_);
      if (!d) return fail("invalid UTF-8 in source text");
      if (unicode::is_whitespace(d->code_point)) {
        pos_ += d->length;
        return {};
      }
      if (unicode::is_ident_start(d->code_point)) return ident();
      return fail(fmt::format("unknown start of token: {}", src_.substr(pos_, d->length)));
    }
    if (unicode::is_whitespace(static_cast<char32_t>(c))) {
      ++pos_;
      return {};
    }
    if (c == '/' && peek(1) == '/') return line_comment();
    if (c == '/' && peek(1) == '*') return block_comment();
    if (c == 'r' && (peek(1) == '"' || peek(1) == '#')) {
      // The character after the hash decides: `r#type` is a raw identifier, while `r#"` and `r##`
      // go on to raw_string.
      if (peek(1) == '#' && ident_start_at(pos_ + 2)) return raw_ident();
      return raw_string(pos_, 1);
    }
    if ((c == 'b' || c == 'c') && peek(1) == 'r' && (peek(2) == '"' || peek(2) == '#'))
      return raw_string(pos_, 2);
    if (c == 'b' && peek(1) == '\'') return quoted(pos_, 1, '\'');
    if ((c == 'b' || c == 'c') && peek(1) == '"') return quoted(pos_, 1, '"');
    if (c == '_' || (c < 0x80 && unicode::is_xid_start(static_cast<char32_t>(c)))) return ident();
    if (is_ascii_digit(c)) return number();
    if (c == '"') return quoted(pos_, 0, '"');
    if (c == '\'') return quote_mark();
    switch (c) {
      case '(': return open(Delimiter::Parenthesis);
      case '[': return open(Delimiter::Bracket);
      case '{': return open(Delimiter::Brace);
      case ')': return close(Delimiter::Parenthesis, ')');
      case ']': return close(Delimiter::Bracket, ']');
      case '}': return close(Delimiter::Brace, '}');
      default: break;
    }
    if (is_punct_char(static_cast<char>(c))) {
      ++pos_;
      // pos_ is already past this character, so joint_here looks at the next one: in `+=` the `+`
      // is Joint and the `=` Alone, in `+ =` both are Alone.
      push(Punct{static_cast<char>(c), joint_here() ? Spacing::Joint : Spacing::Alone, span_});
      return {};
    }
    return fail(fmt::format("unknown start of token: {}", static_cast<char>(c)));
  }

  // Whether the punct just consumed is followed directly by another punct.
  bool joint_here() const {
    int n = peek();
    if (n < 0 || !is_punct_char(static_cast<char>(n))) return false;
    if (n == '/' && (peek(1) == '/' || peek(1) == '*')) return false;  // a comment
    return true;
  }

  Step ident() {
    std::size_t start = pos_;
    eat_ident_chars();
    // Keywords and `_` get no kind of their own; they are plain identifiers with the raw flag off.
    push(Ident{std::string(src_.substr(start, pos_ - start)), false, span_});
    return {};
  }

  Step raw_ident() {
    // Skips `r#`; the name is stored without it and the flag set below records that it was there.
    pos_ += 2;
    std::size_t start = pos_;
    eat_ident_chars();
    std::string name(src_.substr(start, pos_ - start));
    if (name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self")
      return fail(fmt::format("`{}` cannot be a raw identifier", name));
    push(Ident{std::move(name), true, span_});
    return {};
  }

  // The stack has one frame more than there are open groups, so the test lets exactly
  // max_group_depth groups be open at once.
  Step open(Delimiter d) {
    // stack_ holds the top level and one frame per open group.
    if (stack_.size() > max_group_depth) return fail("this text nests groups too deeply");
    ++pos_;
    stack_.push_back(Frame{d, {}});
    return {};
  }

  Step close(Delimiter d, char ch) {
    if (stack_.size() == 1) return fail(fmt::format("unexpected closing delimiter: `{}`", ch));
    if (stack_.back().delimiter != d)
      return fail(fmt::format("mismatched closing delimiter: `{}`", ch));
    ++pos_;
    // The frame has to be popped before the push, which adds to whatever frame is on top: by then
    // that must be the parent.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    push(Group(d, TokenStream(std::move(frame.trees)), span_));
    return {};
  }

  // Builds the tokens of `#[doc = "..."]`, or `#![doc = "..."]` for an inner comment. `/// hi`
  // gives the text ` hi`, leading space included.
  void push_doc(std::string_view text, bool inner) {
    push(Punct{'#', Spacing::Alone, span_});
    if (inner) push(Punct{'!', Spacing::Alone, span_});
    std::vector<TokenTree> body;
    body.emplace_back(Ident{"doc", false, span_});
    body.emplace_back(Punct{'=', Spacing::Alone, span_});
    body.emplace_back(lit_str(text, span_));
    push(Group(Delimiter::Bracket, TokenStream(std::move(body)), span_));
  }

  Step line_comment() {
    std::size_t start = pos_;
    std::size_t eol = src_.find('\n', pos_);
    if (eol == std::string_view::npos) eol = src_.size();
    // Stops at the line break, which run() then skips.
    pos_ = eol;
    std::string_view text = src_.substr(start, eol - start);
    // `///` is a doc comment but `////` is not; a bare `///` gives an empty text.
    bool outer = text.size() >= 3 && text[2] == '/' && !(text.size() >= 4 && text[3] == '/');
    bool inner = text.size() >= 3 && text[2] == '!';
    if (outer || inner) {
      std::string_view doc = text.substr(3);
      // With CRLF line ends the `\r` is still on the line and must not get into the doc text.
      if (!doc.empty() && doc.back() == '\r') doc.remove_suffix(1);
      push_doc(doc, inner);
    }
    return {};
  }

  Step block_comment() {
    std::size_t start = pos_;
    pos_ += 2;
    int depth = 1;
    while (depth > 0) {
      if (pos_ + 1 >= src_.size()) return fail("unterminated block comment");
      if (src_[pos_] == '/' && src_[pos_ + 1] == '*') {
        ++depth;
        pos_ += 2;
      } else if (src_[pos_] == '*' && src_[pos_ + 1] == '/') {
        --depth;
        pos_ += 2;
      } else {
        ++pos_;
      }
    }
    std::string_view text = src_.substr(start, pos_ - start);
    // `/**` (not `/***` nor the empty `/**/`) and `/*!` are doc comments.
    bool outer = text.size() >= 5 && text[2] == '*' && text[3] != '*';
    bool inner = text[2] == '!';
    if (outer || inner) push_doc(text.substr(3, text.size() - 5), inner);
    return {};
  }

  // A string, byte string, C string or byte literal: `prefix` characters,
  // then the quote, up to the matching unescaped quote, then a suffix.
  Step quoted(std::size_t start, std::size_t prefix, char quote) {
    // For `b"x"` the prefix is 1, so reading begins at start + 2, on the `x`.
    pos_ = start + prefix + 1;
    while (true) {
      int c = peek();
      if (c < 0)
        return fail(quote == '"'  ? "unterminated double quote string"
                    : prefix == 0 ? "unterminated character literal"
                                  : "unterminated byte constant");
      ++pos_;
      if (c == '\\') {
        if (peek() < 0) continue;  // reported as unterminated above
        // The byte after a backslash is passed over unread, so `\"` does not close the string and
        // `\\` does not escape what follows it. Escapes are not checked for validity.
        ++pos_;
      } else if (c == quote) {
        break;
      }
    }
    eat_suffix();
    push_literal(start);
    return {};
  }

  // r"..", r#".."#, br"..", cr#".."#: `prefix` characters before the hashes.
  Step raw_string(std::size_t start, std::size_t prefix) {
    pos_ = start + prefix;
    std::size_t hashes = 0;
    while (peek() == '#') ++hashes, ++pos_;
    if (peek() != '"') return fail("found invalid character; only `#` is allowed in raw string delimitation");
    if (hashes > 255) return fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    ++pos_;
    // In `r##"a"#b"##` the closing text is `"##`, so the inner `"#` is content. Backslashes have
    // no meaning here.
    std::string closing(hashes + 1, '#');  // `"` and as many `#`
    closing[0] = '"';
    std::size_t end = src_.find(closing, pos_);
    if (end == std::string_view::npos) return fail("unterminated raw string");
    pos_ = end + closing.size();
    eat_suffix();
    push_literal(start);
    return {};
  }

  // A `'`: a lifetime or a character literal.
  Step quote_mark() {
    std::size_t start = pos_;
    // A backslash can't begin a lifetime, so this is a character literal.
    if (peek(1) == '\\') return quoted(start, 0, '\'');
    auto d = cp_at(pos_ + 1);
    if (!d) return fail(peek(1) < 0 ? "unterminated character literal" : "invalid UTF-8 in source text");
    std::size_t after = pos_ + 1 + d->length;
    // One character of lookahead past the first separates `'a'`, a literal, from `'a`, a lifetime.
    // A character that can't start an identifier, as in `'1'`, needs the closing quote.
    bool closes = after < src_.size() && src_[after] == '\'';
    if (unicode::is_ident_start(d->code_point) && !closes) {
      // A lifetime (or label): `'` joined to the identifier after it.
      ++pos_;
      push(Punct{'\'', Spacing::Joint, span_});
      return ident();
    }
    if (d->code_point == U'\'') return fail("empty character literal");
    if (!closes) return fail("unterminated character literal");
    pos_ = after + 1;
    eat_suffix();
    push_literal(start);
    return {};
  }

  Step number() {
    std::size_t start = pos_;
    int base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
      base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
      pos_ += 2;
      bool any = false;
      while (true) {
        int c = peek();
        // Letters count as digits in base 16 alone: `0x1f32` is all digits, while in `0b1u8` the
        // `u` ends them and starts the suffix.
        bool hex_letter = base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (c == '_') {
          ++pos_;
        } else if (is_ascii_digit(c) || hex_letter) {
          if (!hex_letter && c - '0' >= base)
            return fail(fmt::format("invalid digit for a base {} literal", base));
          // Underscores don't count as digits, so `0x_` is refused below.
          any = true;
          ++pos_;
        } else {
          break;
        }
      }
      if (!any) return fail("no valid digits found for number");
      eat_suffix();
      push_literal(start);
      return {};
    }
    eat_decimal();
    // The dot belongs to the number unless a second dot or an identifier follows: `1..2` is a
    // range and `1.max(2)` a method call, while `1.` and `1.5` are single literals.
    if (peek() == '.' && peek(1) != '.' && !ident_start_at(pos_ + 1)) {
      ++pos_;
      if (is_ascii_digit(peek())) {
        eat_decimal();
        if (auto r = exponent(); !r) return r;
      }
    } else if (auto r = exponent(); !r) {
      return r;
    }
    eat_suffix();
    push_literal(start);
    return {};
  }

  // Underscores are accepted anywhere, even with no digit among them; exponent() does its own
  // check for that.
  void eat_decimal() {
    while (is_ascii_digit(peek()) || peek() == '_') ++pos_;
  }

  // The exponent is optional: without an `e` nothing is consumed and the step succeeds.
  Step exponent() {
    if (peek() != 'e' && peek() != 'E') return {};
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    std::size_t digits_from = pos_;
    eat_decimal();
    bool any = false;
    // At least one real digit is needed: `1e_5` passes, `1e_` and `1e+` fail.
    for (std::size_t i = digits_from; i < pos_; ++i) any = any || src_[i] != '_';
    if (!any) return fail("expected at least one digit in exponent");
    return {};
  }

  // A view of the caller's text, which must outlive the run; tokens copy what they need out of it.
  std::string_view src_;
  Span span_;
  // Counts bytes, not characters; non-ASCII text moves it by the decoded length.
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
};

}  // namespace

[[nodiscard]] std::expected<TokenStream, Error> lex(std::string_view source, Span span) {
  return Lexer(source, span).run();
}

}  // namespace rust_syntax::lexer
