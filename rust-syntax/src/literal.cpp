/*
 * Turns values into literal tokens and literal tokens back into values, working on the token's
 * source text. Strings are built by quote_str and numbers by integer_literal. Reading starts with
 * literal_kind, which tells the kind from the text; string_value then cuts the text with
 * split_quoted and decodes it with unescape, while int_value takes sign, prefix, digits and suffix
 * in one pass. Nothing is kept between calls.
 */
#include "rust-syntax/src/literal.hpp"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "rust-syntax/src/unicode.hpp"

namespace rust_syntax::literal {
using namespace rust_syntax::token;
using error::Error;
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hex digit. A caller with a smaller base must still compare
// the result with that base.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hex(char c) { return digit_value(c) >= 0; }

// The bidirectional embedding, override and isolate controls. The compiler
// refuses a literal that holds one of them raw (a deny-by-default lint, even
// in macro output), so a text such as a file name with one in it must be
// written with the escape.
bool is_text_flow_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string u128_to_string(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  // Digits come out lowest first, so each goes in at the front: 305 builds `5`, `05`, `305`. Zero
  // would not enter the loop, hence the early return.
  while (v != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

// The character at pos as text, for messages (a lone invalid byte as \xNN).
std::string char_at(std::string_view s, std::size_t pos) {
  if (auto d = unicode::decode_utf8(s, pos)) return std::string(s.substr(pos, d->length));
  return fmt::format("\\x{:02x}", static_cast<unsigned char>(s[pos]));
}

// Splits a quoted literal's text: body between the quotes and the suffix
// after the closing quote (and hashes, for raw forms). `prefix_len` skips the
// `b`/`c`/`r`/hashes before the opening quote.
struct Quoted {
  std::string_view body;
  std::string_view suffix;
  bool raw = false;
};

// Checks the outer shape and leaves escapes in the body as written. The views point into `text`,
// so they must not outlive the string behind it.
std::optional<Quoted> split_quoted(std::string_view text, std::size_t prefix_len) {
  // prefix_len points at 'r' for raw forms, else at the quote.
  std::size_t i = prefix_len;
  Quoted q;
  std::size_t hashes = 0;
  if (i < text.size() && text[i] == 'r') {
    q.raw = true;
    ++i;
    while (i < text.size() && text[i] == '#') ++hashes, ++i;
  }
  if (i >= text.size() || text[i] != '"') return std::nullopt;
  std::size_t open = i;
  // The last quote is the closing one, so quotes inside a body stay in it: `r#"a"b"#` has one
  // hash, body `a"b` and an empty suffix.
  std::size_t close = text.rfind('"');
  if (close == std::string_view::npos || close <= open) return std::nullopt;
  std::size_t after = close + 1;
  for (std::size_t h = 0; h < hashes; ++h, ++after)
    if (after >= text.size() || text[after] != '#') return std::nullopt;
  q.body = text.substr(open + 1, close - open - 1);
  q.suffix = text.substr(after);
  return q;
}

[[nodiscard]] std::expected<std::string, std::string> unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    char c = body[i];
    // CR LF reads as one LF: the CR is dropped here and the next pass appends the newline.
    if (c == '\r') {
      if (i + 1 < n && body[i + 1] == '\n') {
        ++i;
        continue;
      }
      return std::unexpected("bare CR not allowed in string, use \\r instead");
    }
    if (c != '\\') {
      // A run up to the next escape or CR, appended at once.
      std::size_t end = i + 1;
      while (end < n && body[end] != '\\' && body[end] != '\r') ++end;
      out.append(body, i, end - i);
      i = end;
      continue;
    }
    if (i + 1 >= n) return std::unexpected("unterminated escape in string literal");
    char e = body[i + 1];
    // Now past the backslash and its letter, so the cases below find whatever follows the letter
    // at body[i], if i < n.
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '0': out += '\0'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        // The length test comes first and keeps both reads inside the body. The checks below then
        // choose the message, naming the first character that is no hex digit.
        if (i + 2 > n || !is_hex(body[i]) || !is_hex(body[i + 1])) {
          if (i < n && !is_hex(body[i]))
            return std::unexpected(fmt::format(
                "invalid character in numeric character escape: `{}`", char_at(body, i)));
          if (i + 1 < n && !is_hex(body[i + 1]))
            return std::unexpected(fmt::format(
                "invalid character in numeric character escape: `{}`", char_at(body, i + 1)));
          return std::unexpected("numeric character escape is too short");
        }
        int v = digit_value(body[i]) * 16 + digit_value(body[i + 1]);
        // `\x41` gives 4 * 16 + 1 = 65, an `A`. Above 0x7F a lone byte would not be valid UTF-8.
        if (v > 0x7F) return std::unexpected("out of range hex escape");
        out += static_cast<char>(v);
        i += 2;
        break;
      }
      case 'u': {
        if (i >= n || body[i] != '{') return std::unexpected("incorrect unicode escape sequence");
        ++i;
        if (i < n && body[i] == '_')
          return std::unexpected("invalid start of unicode escape: `_`");
        std::uint32_t v = 0;
        int digits = 0;
        while (true) {
          if (i >= n) return std::unexpected("unterminated unicode escape");
          char d = body[i];
          if (d == '}') break;
          if (d == '_') {
            ++i;
            continue;
          }
          if (!is_hex(d))
            return std::unexpected(
                fmt::format("invalid character in unicode escape: `{}`", char_at(body, i)));
          // Underscores are not counted. Six hex digits reach at most 0xFFFFFF, so v cannot
          // overflow before the range tests below.
          if (++digits > 6) return std::unexpected("overlong unicode escape");
          v = v * 16 + static_cast<std::uint32_t>(digit_value(d));
          ++i;
        }
        ++i;  // the closing brace
        if (digits == 0) return std::unexpected("empty unicode escape");
        if (v >= 0xD800 && v <= 0xDFFF)
          return std::unexpected("invalid unicode character escape: a surrogate is not a character");
        if (v > 0x10FFFF)
          return std::unexpected("invalid unicode character escape: beyond 10FFFF");
        unicode::append_utf8(out, static_cast<char32_t>(v));
        break;
      }
      case '\n':
        // Line continuation: the newline and all whitespace after it go.
        while (i < n && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
          ++i;
        break;
      case '\r':
        if (i < n && body[i] == '\n') {
          ++i;
          while (i < n &&
                 (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
            ++i;
          break;
        }
        return std::unexpected("bare CR not allowed in string, use \\r instead");
      default:
        // i is already two past the backslash, so i - 1 is the escape character; char_at shows a
        // multi-byte one whole.
        return std::unexpected(
            fmt::format("unknown character escape: `{}`", char_at(body, i - 1)));
    }
  }
  return out;
}

}  // namespace

LiteralKind literal_kind(const Literal& lit) {
  const std::string& t = lit.text;
  if (t.empty()) return LiteralKind::Int;
  char c = t[0];
  char c1 = t.size() > 1 ? t[1] : '\0';
  if (c == '"' || c == 'r') return LiteralKind::Str;
  if (c == '\'') return LiteralKind::Char;
  if (c == 'b') return c1 == '\'' ? LiteralKind::Byte : LiteralKind::ByteStr;
  if (c == 'c') return LiteralKind::CStr;
  // A number, possibly negative.
  std::size_t i = c == '-' ? 1 : 0;
  // A base prefix settles the kind before any suffix is looked at: `0x1f32` is the integer 7986,
  // not a float with suffix `f32`.
  if (i + 1 < t.size() && t[i] == '0' &&
      (t[i + 1] == 'x' || t[i + 1] == 'o' || t[i + 1] == 'b'))
    return LiteralKind::Int;
  while (i < t.size() && (is_digit(t[i]) || t[i] == '_')) ++i;
  // `1.5` and `1e3` stop the digit scan at `.` or `e`; `1f32` has neither and is a Float by its
  // suffix below.
  if (i < t.size() && (t[i] == '.' || t[i] == 'e' || t[i] == 'E')) return LiteralKind::Float;
  std::string_view suffix = std::string_view(t).substr(i);
  if (suffix == "f32" || suffix == "f64") return LiteralKind::Float;
  return LiteralKind::Int;
}

std::string quote_str(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < value.size()) {
    // A run of printable ASCII other than `"` and `\` stands for itself:
    // appended at once (SQL files arrive here whole).
    std::size_t run = i;
    while (run < value.size()) {
      const auto b = static_cast<unsigned char>(value[run]);
      // Bytes from 0x80 up end the run too, so the decoder below gets a non-ASCII character from
      // its first byte.
      if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
      ++run;
    }
    if (run != i) {
      out.append(value.data() + i, run - i);
      i = run;
      continue;
    }
    // Ill-formed input: one U+FFFD per maximal ill-formed subpart.
    const unicode::Utf8Step step = unicode::utf8_step(value, i);
    const bool d = step.length != 0;
    char32_t c = d ? step.code_point : 0xFFFD;
    std::size_t len = d ? step.length : step.bad;
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || is_text_flow_control(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (d) {
          out.append(value.substr(i, len));
        } else {
          unicode::append_utf8(out, c);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

Literal lit_str(std::string_view value, Span span) { return Literal{quote_str(value), span}; }

namespace {

// Digits then suffix, without a formatting library's machinery: generated
// code is full of these (a migration's checksum is 48 of them).
template <class Int>
Literal integer_literal(Int value, std::string_view suffix, Span span) {
  // Digits and suffix laid out in one buffer, then copied into the text once.
  char buf[64];
  // A 64-bit value needs at most 20 characters, sign included, so to_chars cannot run out of its
  // 24.
  const auto end = std::to_chars(buf, buf + 24, value).ptr;
  const auto n = static_cast<std::size_t>(end - buf);
  // `255` with `u8` takes 3 + 2 of the 64 bytes. This test keeps memcpy inside buf; a longer
  // suffix goes through the string below.
  if (suffix.size() <= sizeof buf - n) {
    std::memcpy(end, suffix.data(), suffix.size());
    return Literal{std::string(buf, n + suffix.size()), span};
  }
  std::string text(buf, n);
  text.append(suffix);
  return Literal{std::move(text), span};
}

}  // namespace

Literal lit_int(std::int64_t value, std::string_view suffix, Span span) {
  return integer_literal(value, suffix, span);
}

Literal lit_uint(std::uint64_t value, std::string_view suffix, Span span) {
  return integer_literal(value, suffix, span);
}

[[nodiscard]] std::expected<std::string, Error> string_value(const Literal& lit) {
  // Turns away byte and C strings before split_quoted, which is called with prefix length 0 and so
  // expects `r` or the quote first.
  if (literal_kind(lit) != LiteralKind::Str) return std::unexpected(Error(lit.span, "expected string literal"));
  auto q = split_quoted(lit.text, 0);
  if (!q) return std::unexpected(Error(lit.span, "expected string literal"));
  if (!q->suffix.empty())
    return std::unexpected(
        Error(lit.span, fmt::format("unexpected suffix `{}` on string literal", q->suffix)));
  // A raw body has no escapes: `r"\n"` yields a backslash and an `n`, so it has to return before
  // unescape.
  if (q->raw) return std::string(q->body);
  auto v = unescape(q->body);
  if (!v) return std::unexpected(Error(lit.span, std::move(v.error())));
  return std::move(*v);
}

std::string IntValue::base10_digits() const {
  std::string s = u128_to_string(magnitude);
  // Minus zero prints as plain `0`.
  if (negative && magnitude != 0) s.insert(s.begin(), '-');
  return s;
}

// `-0x1F_u8` sets negative, skips the prefix and the underscore, and gives magnitude 1 * 16 + 15 =
// 31 with suffix `u8`.
[[nodiscard]] std::expected<IntValue, Error> int_value(const Literal& lit) {
  auto fail = [&](std::string msg) { return std::unexpected(Error(lit.span, std::move(msg))); };
  if (literal_kind(lit) != LiteralKind::Int) return fail("expected integer literal");
  std::string_view t = lit.text;
  IntValue v;
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') v.negative = true, ++i;
  unsigned base = 10;
  if (i + 1 < t.size() && t[i] == '0') {
    if (t[i + 1] == 'x') base = 16;
    if (t[i + 1] == 'o') base = 8;
    if (t[i + 1] == 'b') base = 2;
    if (base != 10) i += 2;
  }
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  bool any = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '_') continue;
    // In base 16 the letters a to f are digits; in the other bases a letter ends the number and
    // begins the suffix. `0b12` fails at the `2` instead of ending there, since it is a digit
    // outside the base.
    int d = base == 16 ? digit_value(c) : (is_digit(c) ? c - '0' : -1);
    if (d < 0) break;
    if (static_cast<unsigned>(d) >= base)
      return fail(fmt::format("invalid digit for a base {} literal", base));
    // Tested before multiplying, since unsigned overflow wraps silently. Were the maximum 255 in
    // base 10, 25 followed by 5 would pass (250 / 10 = 25) and 25 followed by 6 would not (249 /
    // 10 = 24).
    if (v.magnitude > (max - static_cast<unsigned>(d)) / base)
      return fail("integer literal is too large");
    v.magnitude = v.magnitude * base + static_cast<unsigned>(d);
    any = true;
  }
  // Catches a text without digits, such as `0x`.
  if (!any) return fail("expected integer literal");
  v.suffix = std::string(t.substr(i));
  return v;
}

[[nodiscard]] std::expected<bool, Error> bool_value(const Ident& ident) {
  if (!ident.raw && ident.name == "true") return true;
  if (!ident.raw && ident.name == "false") return false;
  return std::unexpected(Error(ident.span, "expected boolean literal"));
}

}  // namespace rust_syntax::literal
