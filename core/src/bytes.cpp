/*
 * Implements the Bytes operations that allocate storage or consume bytes from a view. A view is a
 * shared pointer to immutable storage plus an offset and a length, and splitting or reading only
 * adjusts those two numbers. The fixed-width reads all go through get_uint_le, which holds their
 * bounds check and moves the view forward.
 */
#include "core/src/bytes.hpp"

#include "support/try.hpp"

#include <algorithm>

namespace vorn_core::bytes {

namespace {

// The line comes from the caller, because __LINE__ in here would be the same for every failed
// check.
Error end_of_data(int line, std::size_t needed, std::size_t remaining) {
  return Error::protocol_at("vorn_core::bytes", line,
                            fmt::format("unexpected end of data: needed {} bytes, {} remain", needed, remaining));
}

}  // namespace

Bytes::Bytes(std::vector<std::uint8_t> data) {
  // The size has to be read before the vector is moved from on the next line.
  len_ = data.size();
  storage_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
}

Bytes Bytes::copy_from(std::span<const std::uint8_t> data) {
  return Bytes(std::vector<std::uint8_t>(data.begin(), data.end()));
}

Bytes Bytes::copy_from(std::string_view text) {
  return Bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

Error Bytes::out_of_bounds(std::size_t from, std::size_t to) const {
  return Error::protocol_at("vorn_core::bytes", __LINE__,
                            fmt::format("byte range {}..{} out of bounds of {} bytes", from, to, len_));
}

[[nodiscard]] std::expected<Bytes, Error> Bytes::split_to(std::size_t n) {
  if (n > len_) return std::unexpected(end_of_data(__LINE__, n, len_));
  // The head is built before the offset moves. With offset 2 and length 10, split_to(4) returns
  // bytes 2 to 5 of the storage and leaves this view at offset 6 with length 6.
  Bytes head(storage_, offset_, n);
  offset_ += n;
  len_ -= n;
  return head;
}

[[nodiscard]] std::expected<Bytes, Error> Bytes::split_off(std::size_t n) {
  if (n > len_) return std::unexpected(end_of_data(__LINE__, n, len_));
  // When n equals the length the tail is a valid empty view.
  Bytes tail(storage_, offset_ + n, len_ - n);
  len_ = n;
  return tail;
}

[[nodiscard]] std::expected<void, Error> Bytes::advance(std::size_t n) {
  if (n > len_) return std::unexpected(end_of_data(__LINE__, n, len_));
  offset_ += n;
  len_ -= n;
  return {};
}

[[nodiscard]] std::expected<std::uint64_t, Error> Bytes::get_uint_le(std::size_t n) {
  // A ninth byte would need a shift by 64 bits, which is undefined for a 64-bit value.
  if (n > 8) {
    return std::unexpected(
        Error::protocol_at("vorn_core::bytes", __LINE__, fmt::format("cannot read a {}-byte integer", n)));
  }
  if (n > len_) return std::unexpected(end_of_data(__LINE__, n, len_));
  const std::uint8_t* p = data();
  std::uint64_t v = 0;
  // The bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234. With n = 0 the loop never touches p, which is
  // null for a default-constructed view.
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  offset_ += n;
  len_ -= n;
  return v;
}

[[nodiscard]] std::expected<std::uint8_t, Error> Bytes::get_u8() {
  auto v = TRY(get_uint_le(1));
  return static_cast<std::uint8_t>(v);
}

[[nodiscard]] std::expected<std::uint16_t, Error> Bytes::get_u16_le() {
  auto v = TRY(get_uint_le(2));
  return static_cast<std::uint16_t>(v);
}

[[nodiscard]] std::expected<std::uint32_t, Error> Bytes::get_u24_le() {
  auto v = TRY(get_uint_le(3));
  // Three bytes give at most 0xFFFFFF, so the cast loses nothing.
  return static_cast<std::uint32_t>(v);
}

[[nodiscard]] std::expected<std::uint32_t, Error> Bytes::get_u32_le() {
  auto v = TRY(get_uint_le(4));
  return static_cast<std::uint32_t>(v);
}

[[nodiscard]] std::expected<std::uint64_t, Error> Bytes::get_u64_le() { return get_uint_le(8); }

Bytes Bytes::concat(const Bytes& a, const Bytes& b) {
  // With one side empty, the result is another view of the other side's storage, so nothing is
  // allocated but that storage is no longer unique.
  if (b.empty()) return a;
  if (a.empty()) return b;
  std::vector<std::uint8_t> out;
  out.reserve(a.size() + b.size());
  out.insert(out.end(), a.span().begin(), a.span().end());
  out.insert(out.end(), b.span().begin(), b.span().end());
  return Bytes(std::move(out));
}

}  // namespace vorn_core::bytes
