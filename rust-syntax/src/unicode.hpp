#pragma once
// The bits of Unicode the toolkit and the macros need: UTF-8 decoding and
// encoding, the identifier character classes, Rust's char classes and case
// mapping. Character properties come from ICU.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rust_syntax::unicode {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes taken
};

// One step of a UTF-8 decoder at byte `pos` of `text` (pos < size): a
// well-formed sequence (no overlong form, no surrogate, nothing above
// U+10FFFF) gives its code point and `length`; an ill-formed one gives length
// 0, `bad`, the length of its maximal ill-formed subpart (what a lossy
// decoder replaces by one U+FFFD, as Rust does), and `truncated`, whether the
// text ended inside it. Every UTF-8 decoder of the library is built on this.
struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 0;
  std::size_t bad = 0;
  bool truncated = false;
};
Utf8Step utf8_step(std::string_view text, std::size_t pos);

// Decodes the UTF-8 sequence at pos; nothing for an invalid or truncated
// sequence (overlong forms and surrogates included) or pos at the end.
std::optional<Decoded> decode_utf8(std::string_view text, std::size_t pos);

// `text` with every maximal ill-formed subpart replaced by one U+FFFD.
std::string lossy_utf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Identifier classes: Unicode's XID_Start and XID_Continue (from ICU), the
// characters Rust identifiers are made of. Identifiers are not
// NFC-normalised.
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// `_` or XID_Start, and XID_Continue: the characters a Rust identifier may
// start with and continue with.
inline bool is_ident_start(char32_t c) { return c == U'_' || is_xid_start(c); }
inline bool is_ident_continue(char32_t c) { return c == U'_' || is_xid_continue(c); }

// Rust's Pattern_White_Space.
bool is_whitespace(char32_t c);

// Rust's char classes, from ICU's character properties: Alphabetic;
// numeric (general category Nd, Nl or No); the Lowercase and Uppercase
// properties. Digits and uncased letters are neither lower nor upper case.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);

// The full case mapping of one character, without context, appended as
// UTF-8: 'ß' upper-cases to "SS", 'İ' lower-cases to "i̇", a capital sigma
// always to 'σ' (as Rust's char::to_lowercase / to_uppercase).
void append_lowercase(std::string& out, char32_t c);
void append_uppercase(std::string& out, char32_t c);

// The lower- and upper-cased text, as Rust's str::to_lowercase and
// str::to_uppercase: full case mapping, and a capital sigma that ends a word
// (after a cased letter, before none) becomes the final 'ς'. Ill-formed UTF-8
// reads as U+FFFD.
std::string to_lowercase(std::string_view text);
std::string to_uppercase(std::string_view text);

}  // namespace rust_syntax::unicode
