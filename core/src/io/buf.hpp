#pragma once
// Readers of NUL-terminated and sized byte strings and texts at the front of a shared byte
// buffer. Each advances the buffer past what it consumed; on failure it returns
// Error::Protocol (message ending in " (vorn_core::io::buf:LINE)"):
//   get_bytes_nul(buf)      bytes before the first NUL (shared); consumes them and the NUL.
//                           No NUL: "expected NUL in byte sequence", nothing consumed.
//   get_bytes(buf, n)       the first n bytes (shared). Too few: nothing consumed.
//   get_str_nul(buf)        as get_bytes_nul, as UTF-8 text; the string and its NUL are
//                           consumed even when the UTF-8 check then fails.
//   get_str(buf, n)         the first n bytes as UTF-8 text; consumed only when valid.
#include <cstddef>
#include <expected>
#include <string>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"

namespace vorn_core::io::buf {

using vorn_core::bytes::Bytes;
using vorn_core::error::Error;

[[nodiscard]] std::expected<Bytes, Error> get_bytes_nul(Bytes& buf);
[[nodiscard]] std::expected<Bytes, Error> get_bytes(Bytes& buf, std::size_t len);
[[nodiscard]] std::expected<std::string, Error> get_str_nul(Bytes& buf);
[[nodiscard]] std::expected<std::string, Error> get_str(Bytes& buf, std::size_t len);

}  // namespace vorn_core::io::buf
