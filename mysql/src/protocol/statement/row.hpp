#pragma once
// A row of the binary protocol (the reply to COM_STMT_EXECUTE): header 0x00,
// a NULL bitmap with two unused leading bits, then the non-NULL values, each
// sized by its column type.
#include <expected>
#include <span>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/protocol/row.hpp"

namespace vorn_mysql::protocol::statement::row {

struct BinaryRow {
  // Its storage is the payload without the header byte. A date or time value's
  // range starts at its length byte; a length-encoded value's range leaves out
  // the length.
  protocol::row::Row row;

  [[nodiscard]] static std::expected<BinaryRow, vorn_core::error::Error> decode_with(
      vorn_core::bytes::Bytes buf, std::span<const ::vorn_mysql::column::MySqlColumn> columns);
};

}  // namespace vorn_mysql::protocol::statement::row
