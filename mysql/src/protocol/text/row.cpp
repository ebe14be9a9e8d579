/*
 * Splits one text-protocol row packet into byte ranges, one entry per column, without interpreting
 * the values. The row keeps the whole packet as storage, and each range is an offset pair into it,
 * so storage and ranges belong together.
 */
#include "mysql/src/protocol/text/row.hpp"

#include <limits>

#include "mysql/src/io/buf.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::text::row {

namespace {
constexpr const char* MODULE = "vorn_mysql::protocol::text::row";
}

std::expected<TextRow, vorn_core::error::Error> TextRow::decode_with(vorn_core::bytes::Bytes buf,
                                                                     std::span<const ::vorn_mysql::column::MySqlColumn> columns) {
  TextRow out;
  out.row.storage = buf;
  out.row.values.reserve(columns.size());
  const std::size_t base = buf.size();
  for (const auto& column : columns) {
    if (buf.empty()) {
      return std::unexpected(VORN_PROTOCOL_ERROR(
          MODULE, "text row ends before column {} of {}", out.row.values.size() + 1, columns.size()));
    }
    // This test must precede the length read, because 0xFB here marks NULL and is not a length. An
    // empty string is different: its length is 0 and it gives an empty range.
    if (buf.data()[0] == 0xFB) {  // NULL
      out.row.values.push_back(std::nullopt);
      TRY_VOID(buf.advance(1));
      continue;
    }
    const std::uint64_t len = TRY(io::buf::get_uint_lenenc(buf));
    if (len > buf.size()) {
      return std::unexpected(VORN_PROTOCOL_ERROR(
          MODULE,
          "buffer exhausted when reading data for column {}; decoded length is {}, but only {} bytes remain in "
          "buffer. Malformed packet or protocol error?",
          column.debug(), len, buf.size()));
    }
    if constexpr (std::numeric_limits<std::size_t>::max() < std::numeric_limits<std::uint64_t>::max()) {
      if (len > std::numeric_limits<std::size_t>::max()) {
        return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "TextRow length out of range: {}", len));
      }
    }
    // Bytes consumed so far, including the length prefix. For the packet 02 68 69 FB 01 78, base
    // is 6; after the first prefix 5 bytes remain, so the range is 1 to 3. The third column gets 5
    // to 6.
    const std::size_t start = base - buf.size();
    const auto n = static_cast<std::size_t>(len);
    out.row.values.push_back(protocol::row::Range{start, start + n});
    TRY_VOID(buf.advance(n));
  }
  return out;
}

}  // namespace vorn_mysql::protocol::text::row
