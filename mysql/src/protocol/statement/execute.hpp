#pragma once
// COM_STMT_EXECUTE: run a prepared statement with its arguments.
#include <cstdint>
#include <expected>
#include <vector>

#include "core/src/error.hpp"
#include "mysql/src/arguments.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::statement::execute {

struct Execute {
  std::uint32_t statement = 0;
  const arguments::MySqlArguments& arguments;

  // 0x17, statement id, no cursor, one iteration; when there are argument
  // types: the NULL bitmap, 0x01, each type code with 0x80 for UNSIGNED, and
  // the values.
  [[nodiscard]] std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                           capabilities::Capabilities) const;
};

}  // namespace vorn_mysql::protocol::statement::execute
