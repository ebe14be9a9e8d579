#include "core/src/io/utf8.hpp"

#include <fmt/format.h>

namespace vorn_core::io::utf8 {

std::string Utf8Error::display() const {
  if (error_len_) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len_, valid_up_to_);
  return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to_);
}

std::string Utf8Error::debug() const {
  if (error_len_) return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: Some({}) }}", valid_up_to_, *error_len_);
  return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: None }}", valid_up_to_);
}

Step step(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t b0 = at(i);
  if (b0 < 0x80) return {1, 0, false};
  std::size_t width = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k < width; ++k) {
    if (i + k >= bytes.size()) return {0, k, true};
    const std::uint8_t b = at(i + k);
    const std::uint8_t l = k == 1 ? lo : 0x80;
    const std::uint8_t h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return {0, k, false};
  }
  return {width, 0, false};
}

[[nodiscard]] std::expected<std::string_view, Utf8Error> validate(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step s = step(bytes, i);
    if (s.length == 0) {
      if (s.truncated) return std::unexpected(Utf8Error(i, std::nullopt));
      return std::unexpected(Utf8Error(i, static_cast<std::uint8_t>(s.bad)));
    }
    i += s.length;
  }
  return bytes;
}

[[nodiscard]] std::expected<std::string_view, Utf8Error> validate(std::span<const std::uint8_t> bytes) {
  return validate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vorn_core::io::utf8
