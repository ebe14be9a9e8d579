/*
 * Decodes length-encoded integers and strings, checking the remaining size before the buffer
 * moves. The string reader runs the integer reader on a copy of the buffer and hands that copy
 * back only on success, so a failure at either step leaves the caller's position unchanged.
 */
#include "mysql/src/io/buf.hpp"

#include <limits>

#include "support/try.hpp"

namespace vorn_mysql::io::buf {

namespace {

constexpr const char* MODULE = "vorn_mysql::io::buf";

// How many bytes follow a length-encoded integer's first byte.
std::size_t tail_size(std::uint8_t first) {
  switch (first) {
    case 0xFC: return 2;
    case 0xFD: return 3;
    case 0xFE: return 8;
    default: return 0;
  }
}

}  // namespace

std::expected<std::uint64_t, Error> get_uint_lenenc(Bytes& buf) {
  if (buf.empty()) {
    return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected a length-encoded integer, found the end of the packet"));
  }
  const std::uint8_t first = buf.data()[0];
  const std::size_t tail = tail_size(first);
  // The empty check above keeps this subtraction from wrapping. A 3-byte buffer starting with 0xFD
  // leaves 2 bytes for a tail of 3 and fails here, before advance.
  if (buf.size() - 1 < tail) {
    return std::unexpected(VORN_PROTOCOL_ERROR(
        MODULE, "length-encoded integer 0x{:02x} needs {} more bytes, but only {} remain", first, tail,
        buf.size() - 1));
  }
  TRY_VOID(buf.advance(1));
  if (tail == 0) return first;
  return buf.get_uint_le(tail);
}

std::expected<Bytes, Error> get_bytes_lenenc(Bytes& buf) {
  Bytes probe = buf;  // consume nothing unless the whole string is there
  const std::uint64_t len = TRY(get_uint_lenenc(probe));
  if constexpr (std::numeric_limits<std::size_t>::max() < std::numeric_limits<std::uint64_t>::max()) {
    if (len > std::numeric_limits<std::size_t>::max()) {
      return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "string length overflows usize: {}", len));
    }
  }
  if (len > probe.size()) {
    return std::unexpected(VORN_PROTOCOL_ERROR(
        MODULE, "length-encoded string of {} bytes, but only {} remain", len, probe.size()));
  }
  // The check above bounds len by probe.size(), so the cast can't cut it.
  auto out = probe.split_to(static_cast<std::size_t>(len));
  buf = std::move(probe);
  return out;
}

}  // namespace vorn_mysql::io::buf
