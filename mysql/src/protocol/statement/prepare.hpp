#pragma once
// COM_STMT_PREPARE: prepare a statement on the server.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::statement::prepare {

struct Prepare {
  std::string_view query;

  // 0x16, then the text's bytes without a terminator.
  [[nodiscard]] std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                           capabilities::Capabilities) const {
    out.push_back(0x16);
    out.insert(out.end(), query.begin(), query.end());
    return {};
  }
};

}  // namespace vorn_mysql::protocol::statement::prepare
