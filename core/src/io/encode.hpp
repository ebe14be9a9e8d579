#pragma once
// ProtocolEncode: a message type that can be written into a byte vector, given a context
// value of the message's choosing (for MySQL: capability flags, or the flags and the
// sequence-id counter for whole packets). Shape: either a const member on the message type
//   std::expected<void, Error> encode_with(std::vector<uint8_t>& out, Ctx ctx) const;
// or a specialisation of ProtocolEncode<T> with
//   static std::expected<void, Error> encode_with(const T&, std::vector<uint8_t>& out, Ctx ctx);
// Call it as io::encode::encode_with(msg, out, ctx), or encode(msg, out) for no context.
// The core encodes a byte span with any context: the bytes, appended unchanged.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/error.hpp"

namespace vorn_core::io::encode {

using vorn_core::error::Error;
using NoContext = std::monostate;

template <class T>
struct ProtocolEncode {
  template <class Ctx>
  static auto encode_with(const T& msg, std::vector<std::uint8_t>& out, Ctx&& ctx)
      -> decltype(msg.encode_with(out, std::forward<Ctx>(ctx))) {
    return msg.encode_with(out, std::forward<Ctx>(ctx));
  }
};

template <>
struct ProtocolEncode<std::span<const std::uint8_t>> {
  template <class Ctx>
  [[nodiscard]] static std::expected<void, Error> encode_with(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                                                Ctx&&) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  }
};

template <class T, class Ctx>
concept Encodable = requires(const T& msg, std::vector<std::uint8_t>& out, Ctx ctx) {
  { ProtocolEncode<T>::encode_with(msg, out, std::move(ctx)) } -> std::same_as<std::expected<void, Error>>;
};

template <class T, class Ctx>
  requires Encodable<T, Ctx>
[[nodiscard]] std::expected<void, Error> encode_with(const T& msg, std::vector<std::uint8_t>& out, Ctx ctx) {
  return ProtocolEncode<T>::encode_with(msg, out, std::move(ctx));
}

template <class T>
  requires Encodable<T, NoContext>
[[nodiscard]] std::expected<void, Error> encode(const T& msg, std::vector<std::uint8_t>& out) {
  return ProtocolEncode<T>::encode_with(msg, out, NoContext{});
}

}  // namespace vorn_core::io::encode
