/*
 * Writes each integer in the shortest form that holds it, and byte strings behind their length in
 * that same form.
 */
#include "mysql/src/io/buf_mut.hpp"

namespace vorn_mysql::io::buf_mut {

void put_uint_lenenc(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // 251 goes out as FC FB 00, and 65536 as FD 00 00 01.
  if (value <= 250) {
    out.push_back(static_cast<std::uint8_t>(value));
  } else if (value <= 0xFFFF) {
    out.push_back(0xFC);
    put_uint_le(out, value, 2);
  } else if (value <= 0xFF'FFFF) {
    out.push_back(0xFD);
    put_uint_le(out, value, 3);
  } else {
    out.push_back(0xFE);
    put_uint_le(out, value, 8);
  }
}

void put_bytes_lenenc(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  put_uint_lenenc(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace vorn_mysql::io::buf_mut
