#pragma once
// Bytes: a shared, immutable byte buffer with a read position. Copies and slices share one
// storage (nothing is copied); advancing or splitting only moves this view's bounds.
// Every operation is bounds-checked: a read or split past the end fails with Error::Protocol
// and leaves the buffer unchanged.
//
//   Bytes(std::vector<uint8_t>)        take ownership (freeze a growable buffer)
//   Bytes::copy_from(bytes / text)     fresh storage holding a copy
//   size() empty() data() span() view() operator==
//   slice(from, to)                    the sub-range [from, to) as a new view
//   split_to(n)                        the first n bytes; this keeps the rest
//   split_off(n)                       the bytes from n on; this keeps the first n
//   advance(n), truncate(n), clear()
//   get_u8() get_u16_le() get_u24_le() get_u32_le() get_u64_le() get_uint_le(n)
//                                      little-endian reads at the front, advancing past them
//   Bytes::concat(a, b)                the two buffers one after the other (chaining)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"

namespace vorn_core::bytes {

using vorn_core::error::Error;

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::vector<std::uint8_t> data);
  static Bytes copy_from(std::span<const std::uint8_t> data);
  static Bytes copy_from(std::string_view text);

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const std::uint8_t* data() const { return storage_ ? storage_->data() + offset_ : nullptr; }
  std::span<const std::uint8_t> span() const { return {data(), len_}; }
  // The bytes as a text view (no validation).
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), len_}; }
  std::vector<std::uint8_t> to_vector() const { return {span().begin(), span().end()}; }
  // Whether this is the only view of its storage (no copy or slice of it
  // lives): its owner may then write the storage again.
  bool unique() const { return storage_ && storage_.use_count() == 1; }

  [[nodiscard]] std::expected<Bytes, Error> slice(std::size_t from, std::size_t to) const {
    if (from > to || to > len_) return std::unexpected(out_of_bounds(from, to));
    return Bytes(storage_, offset_ + from, to - from);
  }
  [[nodiscard]] std::expected<Bytes, Error> split_to(std::size_t n);
  [[nodiscard]] std::expected<Bytes, Error> split_off(std::size_t n);
  [[nodiscard]] std::expected<void, Error> advance(std::size_t n);
  // Keeps at most the first n bytes.
  void truncate(std::size_t n) { if (n < len_) len_ = n; }
  void clear() { len_ = 0; }

  [[nodiscard]] std::expected<std::uint8_t, Error> get_u8();
  [[nodiscard]] std::expected<std::uint16_t, Error> get_u16_le();
  [[nodiscard]] std::expected<std::uint32_t, Error> get_u24_le();
  [[nodiscard]] std::expected<std::uint32_t, Error> get_u32_le();
  [[nodiscard]] std::expected<std::uint64_t, Error> get_u64_le();
  // An unsigned little-endian integer of n bytes (0 to 8).
  [[nodiscard]] std::expected<std::uint64_t, Error> get_uint_le(std::size_t n);

  static Bytes concat(const Bytes& a, const Bytes& b);

  friend bool operator==(const Bytes& a, const Bytes& b) {
    return a.len_ == b.len_ && (a.len_ == 0 || std::equal(a.data(), a.data() + a.len_, b.data()));
  }

 private:
  Bytes(std::shared_ptr<const std::vector<std::uint8_t>> storage, std::size_t offset, std::size_t len)
      : storage_(std::move(storage)), offset_(offset), len_(len) {}

  // "byte range {from}..{to} out of bounds of {len} bytes"
  Error out_of_bounds(std::size_t from, std::size_t to) const;

  std::shared_ptr<const std::vector<std::uint8_t>> storage_;
  std::size_t offset_ = 0;
  std::size_t len_ = 0;
};

}  // namespace vorn_core::bytes
