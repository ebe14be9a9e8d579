#pragma once
// A row of the text protocol (the reply to COM_QUERY): per column the NULL
// marker 0xFB or a length-encoded string.
#include <expected>
#include <span>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/protocol/row.hpp"

namespace vorn_mysql::protocol::text::row {

struct TextRow {
  protocol::row::Row row;

  // Only the number of columns is read from the list (and a column's debug
  // text for an error). Bytes after the last column are ignored.
  [[nodiscard]] static std::expected<TextRow, vorn_core::error::Error> decode_with(vorn_core::bytes::Bytes buf,
                                                                     std::span<const ::vorn_mysql::column::MySqlColumn> columns);
};

}  // namespace vorn_mysql::protocol::text::row
