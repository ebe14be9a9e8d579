/*
 * Appends the command that runs a prepared statement to the caller's buffer, leaving what is
 * already there in place. The arguments are held by reference and must outlive the call.
 */
#include "mysql/src/protocol/statement/execute.hpp"

#include "mysql/src/io/buf_mut.hpp"

namespace vorn_mysql::protocol::statement::execute {

std::expected<void, vorn_core::error::Error> Execute::encode_with(std::vector<std::uint8_t>& out,
                                                                  capabilities::Capabilities) const {
  out.push_back(0x17);
  io::buf_mut::put_uint_le(out, statement, 4);
  out.push_back(0x00);                  // CURSOR_TYPE_NO_CURSOR
  io::buf_mut::put_uint_le(out, 1, 4);  // iteration count
  // Without arguments the command ends after these 10 bytes (1 + 4 + 1 + 4): no bitmap and no
  // new-params-bound byte may follow.
  if (arguments.types.empty()) return {};

  const auto bitmap = arguments.null_bitmap.bytes();
  out.insert(out.end(), bitmap.begin(), bitmap.end());
  out.push_back(0x01);  // new-params-bound: the types follow
  for (const auto& type : arguments.types) {
    out.push_back(static_cast<std::uint8_t>(type.type));
    out.push_back(type.flags.contains(text::column::ColumnFlags::UNSIGNED) ? 0x80 : 0x00);
  }
  out.insert(out.end(), arguments.values.begin(), arguments.values.end());
  return {};
}

}  // namespace vorn_mysql::protocol::statement::execute
