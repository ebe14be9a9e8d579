/*
 * Splits a binary-protocol row into one byte range per column without converting any value. The
 * NULL bitmap is cut off first, then a single pass over the columns sizes each non-NULL value by
 * its column type and steps over it. Values carry no type or index of their own, so the columns
 * must be those of this result set, in order; one wrong size would shift every later value.
 */
#include "mysql/src/protocol/statement/row.hpp"

#include <limits>

#include "mysql/src/io/buf.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::statement::row {

namespace {

constexpr const char* MODULE = "vorn_mysql::protocol::statement::row";

using text::column::ColumnType;

}  // namespace

std::expected<BinaryRow, vorn_core::error::Error> BinaryRow::decode_with(
    vorn_core::bytes::Bytes buf, std::span<const ::vorn_mysql::column::MySqlColumn> columns) {
  if (buf.empty()) return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "expected a binary row, found an empty packet"));
  const std::uint8_t header = TRY(buf.get_u8());
  if (header != 0x00) {
    return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "exepcted 0x00 (ROW) but found 0x{:02x}", header));
  }

  BinaryRow out;
  // Taken before the bitmap is split off, so the ranges count from the first bitmap byte, and base
  // below is the matching length.
  out.row.storage = buf;
  const std::size_t base = buf.size();
  // Rounds columns + 2 bits up to whole bytes: 6 columns need 1 byte, 7 need 2. It is at least 1,
  // even without columns.
  const std::size_t bitmap_len = (columns.size() + 9) / 8;
  if (bitmap_len > buf.size()) {
    return std::unexpected(VORN_PROTOCOL_ERROR(
        MODULE, "binary row ends inside its NULL bitmap: {} columns need {} bytes, {} remain", columns.size(),
        bitmap_len, buf.size()));
  }
  const vorn_core::bytes::Bytes bitmap = TRY(buf.split_to(bitmap_len));
  const std::uint8_t* bits = bitmap.data();
  out.row.values.reserve(columns.size());

  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Column i sits at bit i + 2, so column 6 is bit 0 of byte 1. A NULL has no bytes among the
    // values, so buf is not advanced.
    if ((bits[(i + 2) / 8] >> ((i + 2) % 8)) & 1) {
      out.row.values.push_back(std::nullopt);
      continue;
    }
    const ColumnType type = columns[i].type_info().type;
    std::size_t size = 0;
    switch (type) {
      case ColumnType::Tiny: size = 1; break;
      case ColumnType::Short:
      case ColumnType::Year: size = 2; break;
      case ColumnType::Long:
      case ColumnType::Int24:
      case ColumnType::Float: size = 4; break;
      case ColumnType::LongLong:
      case ColumnType::Double: size = 8; break;
      case ColumnType::Timestamp:
      case ColumnType::Date:
      case ColumnType::Time:
      case ColumnType::Datetime:
        // The length byte belongs to the value: the decoders tell the short forms apart by it.
        if (buf.empty()) {
          return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "binary row ends before the length of column {}", i));
        }
        // A length byte of 4 gives 5 bytes, and 0 gives just the length byte itself.
        size = std::size_t{buf.data()[0]} + 1;
        break;
      case ColumnType::Null:
        return std::unexpected(
            VORN_PROTOCOL_ERROR(MODULE, "binary row holds a value for column {} of type NULL", i));
      default: {
        const std::uint64_t len = TRY(io::buf::get_uint_lenenc(buf));
        if constexpr (std::numeric_limits<std::size_t>::max() < std::numeric_limits<std::uint64_t>::max()) {
          if (len > std::numeric_limits<std::size_t>::max()) {
            return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "BLOB length out of range: {}", len));
          }
        }
        // Compared while still 64 bits wide, before the narrowing cast.
        if (len > buf.size()) {
          return std::unexpected(VORN_PROTOCOL_ERROR(
              MODULE, "binary row ends inside column {}: its value needs {} bytes, {} remain", i, len, buf.size()));
        }
        size = static_cast<std::size_t>(len);
        break;
      }
    }
    if (size > buf.size()) {
      return std::unexpected(VORN_PROTOCOL_ERROR(
          MODULE, "binary row ends inside column {}: its value needs {} bytes, {} remain", i, size, buf.size()));
    }
    // What has been consumed so far is the offset into storage. With one Long column, storage is 5
    // bytes and 4 remain after the bitmap, so the range is [1, 5).
    const std::size_t start = base - buf.size();
    out.row.values.push_back(protocol::row::Range{start, start + size});
    TRY_VOID(buf.advance(size));
  }
  return out;
}

}  // namespace vorn_mysql::protocol::statement::row
