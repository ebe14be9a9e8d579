#pragma once
// COM_QUERY: run a statement given as text.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::text::query {

struct Query {
  std::string_view sql;

  // 0x03, then the text's bytes without a terminator.
  [[nodiscard]] std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                           capabilities::Capabilities) const {
    out.push_back(0x03);
    out.insert(out.end(), sql.begin(), sql.end());
    return {};
  }
};

}  // namespace vorn_mysql::protocol::text::query
