/*
 * Scans bytes front to back and yields the same view, uncopied, or an error locating the first
 * ill-formed sequence. ASCII is skipped by word or byte; other bytes go through step, which defers
 * to the shared decoder.
 */
#include "core/src/io/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "rust-syntax/src/unicode.hpp"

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
  const rust_syntax::unicode::Utf8Step s = rust_syntax::unicode::utf8_step(bytes, i);
  return {s.length, s.bad, s.truncated};
}

std::expected<std::string_view, Utf8Error> validate(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Mostly ASCII (cache files, migrations, paths): eight bytes at a time
    // while none has its high bit set.
    while (n - i >= 8) {
      std::uint64_t word;
      // memcpy, since the text may not be aligned for a 64-bit load.
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    // Sixteen ASCII bytes, say, are used up by the word loop, leaving no bytes[i] to read.
    if (i == n) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step s = step(bytes, i);
    if (s.length == 0) {
      // For "ab" followed by E2 82, the input ends mid-sequence: valid_up_to is 2, with no length.
      if (s.truncated) return std::unexpected(Utf8Error(i, std::nullopt));
      return std::unexpected(Utf8Error(i, static_cast<std::uint8_t>(s.bad)));
    }
    i += s.length;
  }
  return bytes;
}

// The result points into the caller's bytes, which must outlive it.
[[nodiscard]] std::expected<std::string_view, Utf8Error> validate(std::span<const std::uint8_t> bytes) {
  return validate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vorn_core::io::utf8
