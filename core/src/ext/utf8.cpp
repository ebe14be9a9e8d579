#include "core/src/ext/utf8.hpp"

#include "core/src/io/utf8.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/unicode.hpp"

namespace vorn_core::ext::utf8 {

bool is_valid(std::string_view bytes) { return io::utf8::validate(bytes).has_value(); }

std::string lossy(std::string_view bytes) { return rust_syntax::unicode::lossy_utf8(bytes); }

// Rust's debug form of a string is the string literal that spells it; the
// quoter replaces ill-formed input as lossy() does.
std::string debug_quote(std::string_view text) { return rust_syntax::literal::quote_str(text); }

}  // namespace vorn_core::ext::utf8
