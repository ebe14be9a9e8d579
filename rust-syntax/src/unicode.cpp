/*
 * Decodes and encodes UTF-8, classifies characters and maps case, keeping no state between calls.
 * Decoding, lossy repair and the conversion to UTF-16 all advance through utf8_step, so they agree
 * on what is ill-formed and how many bytes to skip. Case mapping goes from UTF-8 to UTF-16,
 * through ICU in map_case, and back through append_utf16. The character classes settle ASCII by
 * plain comparison and ask ICU about the rest, except whitespace, which is a fixed list.
 */
#include "rust-syntax/src/unicode.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace rust_syntax::unicode {

// The lead byte fixes the width, its payload bits and the range of the second byte, and the loop
// then takes six bits from each continuation byte. E2 82 AC goes 0x2, 0x82, 0x20AC. The caller
// must ensure pos < text.size(), as the first byte is read unchecked.
Utf8Step utf8_step(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = at(pos);
  if (b0 < 0x80) return {b0, 1, 0, false};
  std::size_t width = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes (80 to BF), C0, C1 and F5 upwards can start no sequence, so each is
    // skipped alone.
    return {0, 0, 1, false};
  }
  for (std::size_t k = 1; k < width; ++k) {
    // The k bytes before the end were acceptable, so they form one bad unit: a text ending in E2
    // 82 gives bad 2 and truncated.
    if (pos + k >= text.size()) return {0, 0, k, true};
    const unsigned char b = at(pos + k);
    // The offending byte is not counted, because it may start a sequence of its own: E2 41 gives
    // bad 1, and the next step reads 41 as 'A'.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, 0, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, width, 0, false};
}

std::optional<Decoded> decode_utf8(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  const Utf8Step s = utf8_step(text, pos);
  if (s.length == 0) return std::nullopt;
  return Decoded{s.code_point, s.length};
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step s = utf8_step(text, pos);
    // Length 0 marks failure, not code point 0, since a NUL byte decodes with length 1. On failure
    // bad is at least 1, so the loop moves on.
    if (s.length == 0) {
      out += "\xEF\xBF\xBD";
      pos += s.bad;
    } else {
      out.append(text.substr(pos, s.length));
      pos += s.length;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}

bool is_xid_continue(char32_t c) {
  // `_` belongs to XID_Continue but not to XID_Start, so is_xid_start leaves it out.
  if (c < 0x80)
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

bool is_whitespace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0x200E: case 0x200F: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// ASCII (most identifiers) is answered without ICU: its letters are the only
// alphabetic, lower- and upper-case characters below 0x80, its digits the
// only numeric ones.
bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Goes by general category, not numeric value: '½' counts, while the Han numeral '一' is a letter
// and does not.
bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// The property is wider than the category of lower-case letters: 'ª' has it, though its category
// is Lo.
bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}
bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

namespace {

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    const char32_t c = step.length ? step.code_point : 0xFFFD;
    pos += step.length ? step.length : step.bad;
    UChar units[2];
    std::size_t n = 0;
    bool error = false;
    U16_APPEND(units, n, 2, static_cast<UChar32>(c), error);
    if (!error) out.append(reinterpret_cast<const char16_t*>(units), n);
  }
  return out;
}

void append_utf16(std::string& out, const std::u16string& text) {
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    // U16_NEXT returns an unpaired surrogate as it is. Encoding that would give bytes utf8_step
    // rejects, so U+FFFD takes its place.
    append_utf8(out, (c < 0 || U_IS_SURROGATE(c)) ? char32_t{0xFFFD} : static_cast<char32_t>(c));
  }
}

using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU's full case mapping in the root locale (no Turkic or Lithuanian
// rules), which is Unicode's default case conversion.
std::u16string map_case(CaseFn fn, const std::u16string& src) {
  // One code point maps to at most three; start with room for that.
  std::u16string dest(src.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  auto src_ptr = reinterpret_cast<const UChar*>(src.data());
  auto len = static_cast<int32_t>(src.size());
  // The empty locale name selects the root locale; a null pointer would select the process's
  // default and make results depend on the environment.
  int32_t n = fn(reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()), src_ptr,
                 len, "", &status);
  // On overflow ICU still returns the full length needed, so a second call with exactly that room
  // suffices. The status must be reset first, as ICU functions do nothing when entered with a
  // failure code.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dest.assign(static_cast<std::size_t>(n), u'\0');
    status = U_ZERO_ERROR;
    n = fn(reinterpret_cast<UChar*>(dest.data()), n, src_ptr, len, "", &status);
  }
  if (U_FAILURE(status) || n < 0) return src;  // cannot happen for well-formed UTF-16
  // Drops the unused room, which would otherwise remain as trailing NULs.
  dest.resize(static_cast<std::size_t>(n));
  return dest;
}

// ICU sees one character at a time here, so rules that depend on neighbours cannot apply.
void append_mapped(std::string& out, bool upper, char32_t c) {
  if (c < 0x80) {  // the common case, without a round trip through UTF-16
    char a = static_cast<char>(c);
    if (!upper && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (upper && a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    out += a;
    return;
  }
  std::string one;
  append_utf8(one, c);
  append_utf16(out, map_case(upper ? &u_strToUpper : &u_strToLower, to_utf16(one)));
}

}  // namespace

void append_lowercase(std::string& out, char32_t c) { append_mapped(out, false, c); }
void append_uppercase(std::string& out, char32_t c) { append_mapped(out, true, c); }

// The whole text goes to ICU in one call so that it sees the neighbours of a sigma: "ΟΔΟΣ" becomes
// "οδος", where mapping each character by append_lowercase would end in 'σ'.
std::string to_lowercase(std::string_view text) {
  std::string out;
  append_utf16(out, map_case(&u_strToLower, to_utf16(text)));
  return out;
}

std::string to_uppercase(std::string_view text) {
  std::string out;
  append_utf16(out, map_case(&u_strToUpper, to_utf16(text)));
  return out;
}

}  // namespace rust_syntax::unicode
