// Result rows. Input: byte 0 gives the column count (0-31), the next that
// many bytes each column's type (modulo the 27 column types), the rest is one
// row payload, decoded as a text row and as a binary row. Properties: no
// crash; every failure is a protocol error; a decoded row has one entry per
// column, each range inside the row's storage; a binary row's NULLs are its
// bitmap's bits, and a NULL-typed column is never a value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/support/check.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/statement/row.hpp"
#include "mysql/src/protocol/text/row.hpp"

namespace {

using namespace vorn_mysql::protocol;
using vorn_core::bytes::Bytes;
using vorn_core::error::Error;
using vorn_mysql::column::MySqlColumn;

void check_row(const row::Row& r, std::size_t n) {
  VORN_FUZZ_CHECK(r.values.size() == n, "{} values for {} columns", r.values.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!r.values[i]) continue;
    VORN_FUZZ_CHECK(r.values[i]->start <= r.values[i]->end && r.values[i]->end <= r.storage.size(),
                    "column {}: range {}..{} in {} bytes", i, r.values[i]->start, r.values[i]->end, r.storage.size());
    VORN_FUZZ_CHECK(r.get(i).has_value(), "column {} has a range but no bytes", i);
  }
  VORN_FUZZ_CHECK(!r.get(n).has_value(), "a value past the last column");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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

  const auto text_row = packet::Packet<Bytes>{payload}.decode_with<text::row::TextRow>(cols);
  if (!text_row) VORN_FUZZ_CHECK(text_row.error().is<Error::Protocol>(), "text row: {}", text_row.error().debug());
  if (text_row) check_row(text_row->row, n);

  const auto binary_row = packet::Packet<Bytes>{payload}.decode_with<statement::row::BinaryRow>(cols);
  if (!binary_row) {
    VORN_FUZZ_CHECK(binary_row.error().is<Error::Protocol>(), "binary row: {}", binary_row.error().debug());
    return 0;
  }
  check_row(binary_row->row, n);
  const std::uint8_t* bitmap = payload.data() + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const bool null_bit = (bitmap[(i + 2) / 8] >> ((i + 2) % 8)) & 1;
    VORN_FUZZ_CHECK(null_bit == !binary_row->row.values[i].has_value(), "column {}: NULL bit {}", i, null_bit);
    if (columns[i].type_info().type == text::column::ColumnType::Null) {
      VORN_FUZZ_CHECK(!binary_row->row.values[i], "a value for NULL-typed column {}", i);
    }
  }
  return 0;
}
