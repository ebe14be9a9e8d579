#pragma once
// COM_STMT_CLOSE: release a prepared statement (the server sends no reply).
#include <cstdint>
#include <expected>
#include <vector>

#include "core/src/error.hpp"
#include "mysql/src/io/buf_mut.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::statement::stmt_close {

struct StmtClose {
  std::uint32_t statement = 0;

  // 0x19, then the statement id (4 bytes).
  [[nodiscard]] std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                           capabilities::Capabilities) const {
    out.push_back(0x19);
    io::buf_mut::put_uint_le(out, statement, 4);
    return {};
  }
};

}  // namespace vorn_mysql::protocol::statement::stmt_close
