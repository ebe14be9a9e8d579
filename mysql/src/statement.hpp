#pragma once
// What preparing a statement yields: its result columns, the map from a
// column's name to its ordinal (a repeated name: the later ordinal) and the
// number of parameters. Copies share the two lists.
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/src/ext/ustr.hpp"
#include "mysql/src/column.hpp"

namespace vorn_mysql::statement {

// Searched by name as text, without making a UStr.
using ColumnNames = std::unordered_map<vorn_core::ext::ustr::UStr, std::size_t, vorn_core::ext::ustr::UStrHash,
                                       std::equal_to<>>;

struct MySqlStatementMetadata {
  std::shared_ptr<const std::vector<column::MySqlColumn>> columns;
  std::shared_ptr<const ColumnNames> column_names;
  std::size_t parameters = 0;
};

}  // namespace vorn_mysql::statement
