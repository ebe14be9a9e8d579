#include "core/src/ext/utf8.hpp"

#include "core/src/io/utf8.hpp"
#include "rust-syntax/src/literal.hpp"

namespace vorn_core::ext::utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

}  // namespace

bool is_valid(std::string_view bytes) { return io::utf8::validate(bytes).has_value(); }

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const io::utf8::Step s = io::utf8::step(bytes, i);
    const std::size_t n = s.length;
    if (n == 0) {
      out += replacement;
      i += s.bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Rust's debug form of a string is the string literal that spells it.
std::string debug_quote(std::string_view text) { return rust_syntax::literal::quote_str(is_valid(text) ? std::string(text) : lossy(text)); }

}  // namespace vorn_core::ext::utf8
