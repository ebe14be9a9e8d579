/*
 * Turns JSON text into checked values in two ways, and writes values back out as text. parse()
 * measures the nesting depth first, then lets nlohmann build a Value, from which the free read_*
 * functions take typed data or return an Error. Reader walks the text itself: its calls share one
 * cursor, a depth count and a flag for a bracket just opened, and a fault moves the cursor to the
 * end so that later reads fail as well. Strings without escapes come back as views of the input,
 * so the text must outlive them.
 */
#include "core/src/json.hpp"

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/src/io/utf8.hpp"

namespace vorn_core::json {

Error Error::missing_field(std::string_view name) { return Error(fmt::format("missing field `{}`", name)); }

Error Error::invalid_type(const Value& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", unexpected_text(found), expected));
}

Error Error::invalid_value(const Value& found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", unexpected_text(found), expected));
}

Error Error::invalid_length(std::size_t len, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", len, expected));
}

Error Error::unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
  std::string list;
  // An empty span still gives a whole sentence, ending in "expected no variants".
  if (expected.empty()) {
    list = "no variants";
  } else if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return Error(fmt::format("unknown variant `{}`, expected {}", found, list));
}

std::string unexpected_text(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // Signed and unsigned integers are each fetched through their own type: 18446744073709551615
    // read as an int64_t would be shown as `-1`.
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    // dump() writes the number as JSON does, so 1.0 is shown as `1.0` and can't be mistaken for an
    // integer in the message.
    case Value::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Value::value_t::string: return "string " + vorn_core::error::debug_quote(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
    case Value::value_t::discarded: return "discarded value";
  }
  return "value";
}

namespace {

// Values nested deeper than this are refused before parsing: copying, comparing or
// printing a generic value recurses once per level, and a hostile file must not be
// able to exhaust the stack of the compiler process.
constexpr std::size_t kMaxDepth = Reader::max_depth;

// Counts open brackets in one pass without recursion, passing over those inside strings. Whether
// brackets match in kind, or the text is JSON at all, is left to the parser. With a limit of 128,
// the 129th bracket open at the same time is refused; its column is counted in bytes, not
// characters.
std::optional<Error> check_depth(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      // The byte after a backslash is passed over whatever it is, so the quote in `\"` doesn't end
      // the string, while the one that follows `\\` does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        return Error(fmt::format("recursion limit exceeded at line {}, column {}", line, column));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only while depth is above zero: a stray closing bracket would make the unsigned
      // count wrap round. Such text goes on to the parser, which reports it.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

[[nodiscard]] Result<Value> parse(std::string_view text) {
  if (auto too_deep = check_depth(text)) return std::unexpected(std::move(*too_deep));
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // This view points into the exception, which lives only as long as the handler, so the message
    // is copied into the Error before returning.
    std::string_view what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep the description.
    if (!what.empty() && what.front() == '[') {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::unexpected(Error(std::string(what)));
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

namespace {

[[nodiscard]] Result<std::string> dump(const Ordered& value, int indent) {
  try {
    // An indent of -1 gives a single line. The `false` leaves non-ASCII characters unescaped, and
    // the strict handler throws on malformed UTF-8 instead of replacing or dropping bytes; the
    // first handler below turns that into an Error.
    return value.dump(indent, ' ', false, Ordered::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(Error("cannot write JSON: a text is not valid UTF-8"));
  } catch (const std::exception& e) {
    return std::unexpected(Error(fmt::format("cannot write JSON: {}", e.what())));
  }
}

}  // namespace

[[nodiscard]] Result<std::string> to_pretty(const Ordered& value) { return dump(value, 2); }
[[nodiscard]] Result<std::string> to_compact(const Ordered& value) { return dump(value, -1); }

[[nodiscard]] Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected) {
  // Tested first because is_number_integer() is true for unsigned values too, so the later branch
  // sees signed ones only. The parser stores an integer without a minus sign as unsigned, and one
  // too large for 64 bits as a float: 18446744073709551616 is therefore reported as an invalid
  // type, not an invalid value.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(Error::invalid_value(v, expected));
    return n;
  }
  // A negative integer is an integer of the wrong range; a float is the wrong kind even
  // when it has no fractional part (1.0 is not a count).
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is tested before the cast, since -1 would become 18446744073709551615 and pass when
    // `max` is that large.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return std::unexpected(Error::invalid_value(v, expected));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(Error::invalid_type(v, expected));
}

[[nodiscard]] Result<std::int64_t> read_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // 9223372036854775807 is the largest value let through; one more doesn't fit the signed result
    // and is an invalid value.
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(Error::invalid_value(v, "i64"));
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::unexpected(Error::invalid_type(v, "i64"));
}

[[nodiscard]] Result<std::string> read_string(const Value& v, std::string_view expected) {
  if (!v.is_string()) return std::unexpected(Error::invalid_type(v, expected));
  return v.get_ref<const std::string&>();
}

[[nodiscard]] Result<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(Error::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

[[nodiscard]] Result<std::optional<bool>> read_optional_bool(const Value& v) {
  // Null is a success holding an empty optional, so a caller has two things to test: whether the
  // read worked, and whether a value was given.
  if (v.is_null()) return std::optional<bool>();
  if (!v.is_boolean()) return std::unexpected(Error::invalid_type(v, "a boolean"));
  return std::optional<bool>(v.get<bool>());
}

namespace {

// Byte classes of the hot loops: JSON's white space, and the bytes a string
// holds as themselves (not `"`, `\`, a control character or non-ASCII).
struct ByteClasses {
  bool space[256] = {};
  bool plain[256] = {};
  constexpr ByteClasses() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    space[static_cast<unsigned char>(' ')] = space[static_cast<unsigned char>('\n')] = true;
    space[static_cast<unsigned char>('\t')] = space[static_cast<unsigned char>('\r')] = true;
  }
};
constexpr ByteClasses kBytes;

// The cast matters where char is signed: a byte of 0x80 or more would be a negative index.
bool is_space(char c) { return kBytes.space[static_cast<unsigned char>(c)]; }
bool is_plain(char c) { return kBytes.plain[static_cast<unsigned char>(c)]; }

}  // namespace

// skip_space, close and member_key run for every member and element, and a
// call cost about as much as their work: they are inlined into the readers
// here, the only callers (they are private).
[[gnu::always_inline]] inline void Reader::skip_space() {
  // Pretty files indent with runs of blanks: up to eight of them at a time,
  // counted in a word (its lowest byte first on this little-endian target).
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t blanks = 0x2020202020202020ULL;
  while (p_ != end_ && is_space(*p_)) {
    // The length test keeps the eight-byte load inside the text; near the end, blanks are taken
    // one by one. As the first byte is known to be a blank, the step below is at least 1 and the
    // loop can't stall.
    if (*p_ == ' ' && end_ - p_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p_, 8);
      // Blank bytes become zero, so the lowest set bit lies in the first byte that isn't a blank.
      // Three blanks and a quote leave 0x02 in byte 3, bit 25, and 25 / 8 = 3 bytes are skipped.
      // The zero case is split off because __builtin_ctzll(0) is undefined.
      const std::uint64_t other = word ^ blanks;
      p_ += other == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(other) / 8);
      continue;
    }
    ++p_;
  }
}

char Reader::peek() {
  skip_space();
  return p_ != end_ ? *p_ : '\0';
}

bool Reader::open(char c) {
  skip_space();
  // The order matters: depth_ grows only once the bracket is known to be there. close() takes the
  // level off again when it meets the matching bracket.
  if (p_ == end_ || *p_ != c || ++depth_ > max_depth) return fail();
  ++p_;
  first_ = true;
  return true;
}

bool Reader::begin_object() { return ok_ && open('{'); }
bool Reader::begin_array() { return ok_ && open('['); }

// Before the next member or element: false after the closing bracket `c`.
[[gnu::always_inline]] inline bool Reader::close(char c) {
  skip_space();
  if (p_ == end_) return fail();
  if (*p_ == c) {
    ++p_;
    --depth_;
    // The container just closed is itself a value of the one around it. Without this reset, the
    // outer array in `[[] 1]` would accept the 1 with no comma before it.
    first_ = false;
    return false;
  }
  // Only the first item may come without a comma. After a comma no closing bracket is looked for:
  // on `[1,]` this returns true, and reading the element then fails at the `]`.
  if (first_) {
    first_ = false;
    return true;
  }
  if (*p_ != ',') return fail();
  ++p_;
  return true;
}

[[gnu::always_inline]] inline bool Reader::member_key(std::string_view& key, std::string& scratch) {
  skip_space();
  if (p_ == end_ || *p_ != '"') return fail();
  ++p_;
  if (!string_body(key, scratch)) return false;
  skip_space();
  if (p_ == end_ || *p_ != ':') return fail();
  ++p_;
  return true;
}

bool Reader::next_member(std::string_view& key, std::string& scratch) {
  if (!ok_ || !close('}')) return false;
  return member_key(key, scratch);
}

bool Reader::next_element() { return ok_ && close(']'); }

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits at `p` (at least four bytes), or -1.
long hex4(const char* p) {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_digit(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Cuts the code point into six-bit groups, with the lead byte taking the highest bits: 0x20AC
// becomes E2 82 AC. Surrogates aren't tested for here, so the caller must have refused or combined
// them.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// After the opening quote. Without escapes the string is a view into the
// text; from the first escape on it is decoded into `scratch`. The usual
// string, plain ASCII to its closing quote, is read inline (as for
// skip_space); anything else goes on out of line.
[[gnu::always_inline]] inline bool Reader::string_body(std::string_view& out, std::string& scratch) {
  const char* const start = p_;
  while (p_ != end_ && is_plain(*p_)) ++p_;
  if (p_ != end_ && *p_ == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }
  return string_body_from(start, out, scratch);
}

// string_body of the string that began at `start`, read up to p_.
bool Reader::string_body_from(const char* const start, std::string_view& out, std::string& scratch) {
  // A length of 0 is taken as malformed UTF-8, and both loops below fail on it.
  const auto well_formed_at = [&]() -> std::size_t {
    return io::utf8::step(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0).length;
  };
  for (;;) {
    while (p_ != end_ && is_plain(*p_)) ++p_;
    if (p_ == end_) return fail();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (c == '\\') break;
    if (c < 0x20) return fail();
    if (c < 0x80) {
      ++p_;
      continue;
    }
    const std::size_t n = well_formed_at();
    if (n == 0) return fail();
    p_ += n;
  }
  // At the first escape, the part already checked is copied in one go and decoding starts from
  // there: for `ab\n`, `ab` is copied here and the loop below adds the line feed.
  scratch.assign(start, p_);
  for (;;) {
    if (p_ == end_) return fail();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      // The view now points into scratch, so it holds only until that string is next changed, for
      // instance by another string with escapes read through the same scratch.
      out = scratch;
      return true;
    }
    if (c < 0x20) return fail();
    if (c != '\\') {
      std::size_t n = 1;
      if (c >= 0x80 && (n = well_formed_at()) == 0) return fail();
      scratch.append(p_, n);
      p_ += n;
      continue;
    }
    if (end_ - p_ < 2) return fail();
    const char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"': scratch.push_back('"'); break;
      case '\\': scratch.push_back('\\'); break;
      case '/': scratch.push_back('/'); break;
      case 'b': scratch.push_back('\b'); break;
      case 'f': scratch.push_back('\f'); break;
      case 'n': scratch.push_back('\n'); break;
      case 'r': scratch.push_back('\r'); break;
      case 't': scratch.push_back('\t'); break;
      case 'u': {
        if (end_ - p_ < 4) return fail();
        long cp = hex4(p_);
        if (cp < 0) return fail();
        p_ += 4;
        // A low half is valid only right after a high half, and that pair is consumed together
        // below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // Only with its low half, as \uXXXX.
          if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return fail();
          const long low = hex4(p_ + 2);
          if (low < 0xDC00 || low > 0xDFFF) return fail();
          p_ += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch, static_cast<std::uint32_t>(cp));
        break;
      }
      default: return fail();
    }
  }
}

bool Reader::read_string(std::string& out) {
  std::string_view view;
  if (!read_string_view(view, out)) return false;
  // `out` served as the scratch string, so after decoding the view already refers to it and there
  // is nothing to copy.
  if (view.data() != out.data()) out.assign(view);
  return true;
}

bool Reader::read_string_view(std::string_view& out, std::string& scratch) {
  skip_space();
  if (!ok_ || p_ == end_ || *p_ != '"') return fail();
  ++p_;
  return string_body(out, scratch);
}

bool Reader::read_unsigned(std::uint64_t max, std::uint64_t& out) {
  skip_space();
  if (!ok_ || p_ == end_ || *p_ < '0' || *p_ > '9') return fail();
  std::uint64_t v = 0;
  // A leading zero is a complete number. `012` reads as 0 and leaves `12` behind, which close() or
  // finish() then refuses.
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      const auto d = static_cast<std::uint64_t>(*p_ - '0');
      if (v > (max - d) / 10) return fail();
      v = v * 10 + d;
      ++p_;
    }
  }
  if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return fail();
  out = v;
  return true;
}

bool Reader::literal(std::string_view word) {
  // The length is compared first so that memcmp stays inside the text. What follows the word isn't
  // looked at: `nullx` passes here and leaves the `x` for the next call.
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
    return fail();
  }
  p_ += word.size();
  return true;
}

bool Reader::read_null(bool& is_null) {
  // A true return with is_null false means that another value, or the end of the text, is next and
  // still has to be read; after a fault both are false.
  is_null = ok_ && peek() == 'n';
  return is_null ? literal("null") : ok_;
}

bool Reader::read_bool(bool& out) {
  const char c = peek();
  out = c == 't';
  if (c != 't' && c != 'f') return fail();
  return literal(out ? "true" : "false");
}

// Must be entered with p_ on a `-` or a digit, as scalar() ensures, because the first byte is read
// without an end test. It checks the number and moves past it but hands back no value.
bool Reader::number() {
  const char* const start = p_;
  const auto digit = [&] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
  if (*p_ == '-') ++p_;
  if (!digit()) return fail();
  const char* const integer = p_;
  if (*p_ == '0') {
    ++p_;
  } else {
    while (digit()) ++p_;
  }
  const auto integer_digits = static_cast<std::size_t>(p_ - integer);
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (!digit()) return fail();
    while (digit()) ++p_;
  }
  bool exponent = false;
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    exponent = true;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digit()) return fail();
    while (digit()) ++p_;
  }
  // parse() refuses a number whose double is infinite ("number overflow");
  // only an exponent or more than 308 integer digits get there. It reads
  // the number as strtod does, with the locale's decimal point.
  if (exponent || integer_digits > 308) {
    // strtod needs a terminated string, which a piece of the text isn't, hence the copy. Ordinary
    // numbers never get this far.
    std::string token(start, p_);
    const char* point = std::localeconv()->decimal_point;
    if (point != nullptr && *point != '\0') std::replace(token.begin(), token.end(), '.', *point);
    if (!std::isfinite(std::strtod(token.c_str(), nullptr))) return fail();
  }
  return true;
}

// Needs p_ on a byte of the text with white space already skipped. The string view is dropped: the
// string is read only to check it and to get past it.
bool Reader::scalar(std::string& scratch) {
  std::string_view view;
  switch (*p_) {
    case '"': ++p_; return string_body(view, scratch);
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return number();
    default: return fail();
  }
}

// One loop over the value's tokens, the open containers' kinds in a bit set
// (at most max_depth of them): no recursion, no call per token.
bool Reader::skip_value(std::string_view* text) {
  skip_space();
  if (!ok_ || p_ == end_) return fail();
  const char* const start = p_;
  // Levels are counted from the depth at entry, so the value ends when depth_ is back at this
  // number, however deep the reader already was.
  const std::size_t base = depth_;
  std::uint64_t objects[(max_depth + 63) / 64] = {};
  std::string scratch;
  std::string_view key;
  for (;;) {
    // A value starts at p_, white space skipped.
    if (p_ == end_) return fail();
    const char c = *p_;
    if (c == '{' || c == '[') {
      if (depth_ >= max_depth) return fail();
      const std::size_t level = depth_ - base;
      const std::uint64_t bit = std::uint64_t{1} << (level % 64);
      // The bit is cleared for an array as well as set for an object, because siblings reuse a
      // level: in `[{},[1]]` the second inner container would otherwise still count as an object.
      // Level 70 is bit 6 of word 1.
      objects[level / 64] = c == '{' ? objects[level / 64] | bit : objects[level / 64] & ~bit;
      ++depth_;
      ++p_;
      skip_space();
      if (p_ == end_) return fail();
      // An empty container is closed on the spot and then treated like a finished scalar. In a
      // non-empty object the key and colon are consumed first, so the outer loop starts at a value
      // either way.
      if (*p_ != (c == '{' ? '}' : ']')) {
        if (c == '{' && !member_key(key, scratch)) return false;
        skip_space();
        continue;
      }
      ++p_;
      --depth_;
    } else if (!scalar(scratch)) {
      return false;
    }
    // After a value: the containers it closes, then a `,` and the next one.
    for (;;) {
      // Tested before white space is skipped, so the span ends with the value's last byte.
      if (depth_ == base) {
        first_ = false;
        if (text != nullptr) *text = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
      }
      skip_space();
      if (p_ == end_) return fail();
      const std::size_t level = depth_ - base - 1;
      const bool object = ((objects[level / 64] >> (level % 64)) & 1) != 0;
      // After a comma another item must follow: a closing bracket fails in member_key for an
      // object and in scalar() for an array.
      if (*p_ == ',') {
        ++p_;
        if (object && !member_key(key, scratch)) return false;
        skip_space();
        break;
      }
      if (*p_ != (object ? '}' : ']')) return fail();
      ++p_;
      --depth_;
    }
  }
}

bool Reader::finish() {
  skip_space();
  if (!ok_ || p_ != end_) return fail();
  return true;
}

}  // namespace vorn_core::json
