#include "mysql/src/protocol/connect/ssl_request.hpp"

#include "mysql/src/io/buf_mut.hpp"

namespace vorn_mysql::protocol::connect::ssl_request {

using capabilities::Capabilities;

std::expected<void, vorn_core::error::Error> SslRequest::encode_with(std::vector<std::uint8_t>& out,
                                                                     Capabilities capabilities) const {
  io::buf_mut::put_uint_le(out, capabilities.low_word(), 4);
  io::buf_mut::put_uint_le(out, max_packet_size, 4);
  out.push_back(collation);
  out.insert(out.end(), 19, std::uint8_t{0});
  const std::uint32_t extended = capabilities.contains(Capabilities::MYSQL) ? 0 : capabilities.high_word();
  io::buf_mut::put_uint_le(out, extended, 4);
  return {};
}

}  // namespace vorn_mysql::protocol::connect::ssl_request
