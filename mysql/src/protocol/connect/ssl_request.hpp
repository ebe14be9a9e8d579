#pragma once
// The TLS request: the 32 bytes a client sends alone before upgrading to TLS,
// and the fixed start of its handshake response.
//   0  capability bits 0-31          4  maximum packet size
//   8  collation id                  9  19 zero bytes
//   28 capability bits 32-63 (MariaDB's extended word), or zero when the set
//      holds MYSQL
#include <cstdint>
#include <expected>
#include <vector>

#include "core/src/error.hpp"
#include "mysql/src/protocol/capabilities.hpp"

namespace vorn_mysql::protocol::connect::ssl_request {

struct SslRequest {
  std::uint32_t max_packet_size = 0;
  std::uint8_t collation = 0;

  [[nodiscard]] std::expected<void, vorn_core::error::Error> encode_with(std::vector<std::uint8_t>& out,
                                                                         capabilities::Capabilities capabilities) const;
};

}  // namespace vorn_mysql::protocol::connect::ssl_request
