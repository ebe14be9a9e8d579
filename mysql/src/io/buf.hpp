#pragma once
// Readers of the protocol's length-encoded values at the front of a received
// payload. Each advances the buffer past what it consumed; a value that runs
// past the end fails with Error::Protocol and consumes nothing.
//   get_uint_lenenc(buf)    0x00-0xFA: the byte; 0xFC/0xFD/0xFE: the next
//                           2/3/8 bytes little-endian. 0xFB and 0xFF are read
//                           as 251 and 255 (callers test for the NULL marker
//                           and the error header first).
//   get_bytes_lenenc(buf)   a length-encoded integer n, then n bytes (shared
//                           with the payload, no copy).
#include <cstdint>
#include <expected>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"

namespace vorn_mysql::io::buf {

using vorn_core::bytes::Bytes;
using vorn_core::error::Error;

[[nodiscard]] std::expected<std::uint64_t, Error> get_uint_lenenc(Bytes& buf);
[[nodiscard]] std::expected<Bytes, Error> get_bytes_lenenc(Bytes& buf);

}  // namespace vorn_mysql::io::buf
