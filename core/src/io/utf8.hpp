#pragma once
// Validation of UTF-8 text received from the peer, with an error that says where and how
// the bytes go wrong:
//   "invalid utf-8 sequence of {} bytes from index {}"   (bad sequence length, valid prefix)
//   "incomplete utf-8 byte sequence from index {}"       (the bytes end inside a sequence)
// Well-formed means: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/src/error.hpp"

namespace vorn_core::io::utf8 {

class Utf8Error final : public vorn_core::error::StdError {
 public:
  Utf8Error(std::size_t valid_up_to, std::optional<std::uint8_t> error_len)
      : valid_up_to_(valid_up_to), error_len_(error_len) {}
  // How many leading bytes are valid UTF-8.
  std::size_t valid_up_to() const { return valid_up_to_; }
  // The length of the invalid sequence (1 to 3), or none when the input ended inside one.
  std::optional<std::uint8_t> error_len() const { return error_len_; }

  std::string display() const override;
  std::string debug() const override;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;

 private:
  std::size_t valid_up_to_;
  std::optional<std::uint8_t> error_len_;
};

// One step of a UTF-8 decoder at byte `i` of `bytes` (i < size), the toolkit's
// rust_syntax::unicode::utf8_step (one rule for every decoder): `length` is the
// length of the well-formed sequence starting there, or 0 when it is ill-formed;
// then `bad` is the length of its maximal ill-formed subpart (what a lossy decoder
// replaces by one U+FFFD) and `truncated` says whether the input ended inside it.
struct Step {
  std::size_t length = 0;
  std::size_t bad = 0;
  bool truncated = false;
};
Step step(std::string_view bytes, std::size_t i);

[[nodiscard]] std::expected<std::string_view, Utf8Error> validate(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::string_view, Utf8Error> validate(std::string_view bytes);

}  // namespace vorn_core::io::utf8
