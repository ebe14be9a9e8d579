// The literal decoders and encoders. The first byte picks the mode:
//   0: the rest is a literal's text: kind, string value and integer value
//      never crash, and a decoded string quotes to a literal that lexes as
//      one literal and decodes to the same string;
//   1: the rest is any bytes: quoted, they lex as one literal whose value is
//      their lossy UTF-8 decoding (one U+FFFD per maximal ill-formed subpart);
//   2: the rest is an i64 then a suffix: lit_int's text decodes to the same
//      value and suffix.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/src/ext/utf8.hpp"
#include "fuzz/support/check.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/literal.hpp"

namespace {

namespace rs = rust_syntax;
using namespace rust_syntax::token;

// The text lexes as exactly one literal with that text.
const Literal* one_literal(const std::expected<TokenStream, rs::error::Error>& lexed) {
  if (!lexed || lexed->size() != 1) return nullptr;
  return (*lexed)[0].literal();
}

void quoted_value_is(std::string_view value, std::string_view expected) {
  const std::string quoted = rs::literal::quote_str(value);
  auto lexed = rs::lexer::lex(quoted);
  const Literal* lit = one_literal(lexed);
  VORN_FUZZ_CHECK(lit && lit->text == quoted, "quoted text {} is not one literal", quoted);
  auto back = rs::literal::string_value(*lit);
  VORN_FUZZ_CHECK(back.has_value(), "quoted text {} does not decode: {}", quoted, back.error().message);
  VORN_FUZZ_CHECK(*back == expected, "quoted text {} decodes to another string", quoted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const Literal lit{std::string(rest), Span{3}};
      (void)rs::literal::literal_kind(lit);
      if (auto v = rs::literal::int_value(lit)) (void)v->base10_digits();
      if (auto s = rs::literal::string_value(lit)) quoted_value_is(*s, vorn_core::ext::utf8::lossy(*s));
      (void)rs::literal::bool_value(Ident{std::string(rest), false, Span{3}});
      break;
    }
    case 1:
      quoted_value_is(rest, vorn_core::ext::utf8::lossy(rest));
      break;
    case 2: {
      std::int64_t value = 0;
      std::memcpy(&value, rest.data(), std::min<std::size_t>(rest.size(), sizeof value));
      std::string_view suffix = rest.size() > sizeof value ? rest.substr(sizeof value) : std::string_view();
      static constexpr std::string_view suffixes[] = {"", "i8", "i16", "i32", "i64", "i128", "isize"};
      suffix = suffixes[suffix.size() % std::size(suffixes)];
      const Literal lit = rs::literal::lit_int(value, suffix);
      auto back = rs::literal::int_value(lit);
      VORN_FUZZ_CHECK(back.has_value(), "{} does not decode: {}", lit.text, back.error().message);
      VORN_FUZZ_CHECK(back->base10_digits() == std::to_string(value) && back->suffix == suffix,
                      "{} decodes to {} with suffix {}", lit.text, back->base10_digits(), back->suffix);
      break;
    }
  }
  return 0;
}
