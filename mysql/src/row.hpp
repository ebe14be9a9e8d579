#pragma once
// One result row: the decoded row (the packet and a byte range per value),
// how its values are encoded, and the columns and name map of its result set,
// shared with every other row of that result set.
#include <cstdint>
#include <memory>
#include <vector>

#include "mysql/src/column.hpp"
#include "mysql/src/protocol/row.hpp"
#include "mysql/src/statement.hpp"

namespace vorn_mysql::row {

enum class RowFormat : std::uint8_t {
  Text = 0,    // the text protocol: the reply to COM_QUERY
  Binary = 1,  // the binary protocol: the reply to COM_STMT_EXECUTE
};

struct MySqlRow {
  protocol::row::Row row;
  RowFormat format = RowFormat::Text;
  std::shared_ptr<const std::vector<column::MySqlColumn>> columns;
  std::shared_ptr<const statement::ColumnNames> column_names;
};

}  // namespace vorn_mysql::row
