#pragma once
// What preparing a statement yields: its result columns, the map from a
// column's name to its ordinal (a repeated name: the later ordinal) and the
// number of parameters. Copies share the two lists.
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/src/ext/ustr.hpp"
#include "mysql/src/column.hpp"

namespace vorn_mysql::statement {

struct MySqlStatementMetadata {
  std::shared_ptr<const std::vector<column::MySqlColumn>> columns;
  std::shared_ptr<const std::unordered_map<vorn_core::ext::ustr::UStr, std::size_t>> column_names;
  std::size_t parameters = 0;
};

}  // namespace vorn_mysql::statement
