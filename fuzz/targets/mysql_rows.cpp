// Fuzz target: text and binary result rows. The first byte gives the column
// count (0-31); that many bytes follow with each column's type code (taken
// modulo the 27 types); the rest is the row payload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mysql/src/column.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/statement/row.hpp"
#include "mysql/src/protocol/text/row.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_mysql::protocol;
  using vorn_core::bytes::Bytes;
  using vorn_mysql::column::MySqlColumn;
  if (size == 0) return 0;
  const std::size_t n = data[0] % 32;
  if (size < 1 + n) return 0;
  std::vector<MySqlColumn> columns;
  for (std::size_t i = 0; i < n; ++i) {
    const auto type = text::column::ALL_COLUMN_TYPES[data[1 + i] % text::column::ALL_COLUMN_TYPES.size()];
    columns.emplace_back(i, vorn_core::ext::ustr::UStr::make("c"), vorn_mysql::type_info::MySqlTypeInfo::binary(type));
  }
  const Bytes payload = Bytes::copy_from(std::span<const std::uint8_t>(data + 1 + n, size - 1 - n));
  const std::span<const MySqlColumn> cols(columns);
  for (int binary = 0; binary < 2; ++binary) {
    std::optional<row::Row> decoded;
    if (binary) {
      if (auto r = packet::Packet<Bytes>{payload}.decode_with<statement::row::BinaryRow>(cols)) decoded = r->row;
    } else {
      if (auto r = packet::Packet<Bytes>{payload}.decode_with<text::row::TextRow>(cols)) decoded = r->row;
    }
    if (!decoded) continue;
    if (decoded->values.size() != n) __builtin_trap();
    for (std::size_t i = 0; i <= n; ++i) {
      if (auto v = decoded->get(i)) {
        volatile std::uint8_t sink = 0;
        for (const auto b : *v) sink = sink ^ b;
      }
      if (i < n && decoded->values[i] && decoded->values[i]->end > decoded->storage.size()) __builtin_trap();
    }
  }
  return 0;
}
