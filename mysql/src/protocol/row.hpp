#pragma once
// A decoded result row: the packet's bytes and, per column, the range of its
// value in them (none for SQL NULL). Nothing is copied or converted; the
// value decoders read the ranges.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/src/bytes.hpp"

namespace vorn_mysql::protocol::row {

// [start, end) within Row::storage.
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

struct Row {
  vorn_core::bytes::Bytes storage;
  std::vector<std::optional<Range>> values;

  std::size_t len() const { return values.size(); }
  // The bytes of column `index`; none for NULL and for an index past the last column.
  std::optional<std::span<const std::uint8_t>> get(std::size_t index) const {
    if (index >= values.size() || !values[index]) return std::nullopt;
    const Range r = *values[index];
    if (r.start > r.end || r.end > storage.size()) return std::nullopt;
    return storage.span().subspan(r.start, r.end - r.start);
  }
};

}  // namespace vorn_mysql::protocol::row
