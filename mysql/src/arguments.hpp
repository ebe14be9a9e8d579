#pragma once
// The arguments of one prepared statement as COM_STMT_EXECUTE sends them: the
// encoded values back to back, each argument's type, and the NULL bitmap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mysql/src/type_info.hpp"

namespace vorn_mysql::arguments {

// Bit (i mod 8) of byte (i / 8) is set when argument i is NULL: (n + 7) / 8
// bytes for n arguments.
class NullBitMap {
 public:
  NullBitMap() = default;

  // Records the next argument.
  void push(bool is_null) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (is_null) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (count_ % 8)));
    ++count_;
  }

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::size_t len() const { return count_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};

struct MySqlArguments {
  std::vector<std::uint8_t> values;
  std::vector<type_info::MySqlTypeInfo> types;
  NullBitMap null_bitmap;
};

}  // namespace vorn_mysql::arguments
