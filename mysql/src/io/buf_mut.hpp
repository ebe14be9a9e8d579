#pragma once
// Writers of the protocol's length-encoded values into a growable byte vector.
//   put_uint_lenenc(out, v)    0-250: one byte; up to 0xFFFF: 0xFC + 2 bytes;
//                              up to 0xFFFFFF: 0xFD + 3 bytes; else 0xFE + 8
//                              bytes, little-endian. (251-255 need the 0xFC
//                              form: the one-byte values 0xFB-0xFF are markers.)
//   put_bytes_lenenc(out, b)   the length as above, then the bytes.
#include <cstdint>
#include <span>
#include <vector>

namespace vorn_mysql::io::buf_mut {

void put_uint_lenenc(std::vector<std::uint8_t>& out, std::uint64_t value);
void put_bytes_lenenc(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

// Appends the low `n` bytes of `value`, little-endian.
inline void put_uint_le(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace vorn_mysql::io::buf_mut
