#pragma once
// ProtocolDecode: a message type that can be built from a shared byte buffer, given a
// context value of the message's choosing (for MySQL: capability flags, a flag, or the
// result columns). Shape: either a static member on the message type
//   static std::expected<T, Error> decode_with(Bytes buf, Ctx ctx);
// or a specialisation of ProtocolDecode<T> with that same static member. Call it as
// io::decode::decode_with<T>(buf, ctx), or decode<T>(buf) for no context (NoContext).
// The core decodes Bytes itself (no context): the buffer, unchanged.
#include <expected>
#include <utility>
#include <variant>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"

namespace vorn_core::io::decode {

using vorn_core::bytes::Bytes;
using vorn_core::error::Error;
using NoContext = std::monostate;

template <class T>
struct ProtocolDecode {
  template <class Ctx>
  static auto decode_with(Bytes buf, Ctx&& ctx) -> decltype(T::decode_with(std::move(buf), std::forward<Ctx>(ctx))) {
    return T::decode_with(std::move(buf), std::forward<Ctx>(ctx));
  }
};

template <>
struct ProtocolDecode<Bytes> {
  [[nodiscard]] static std::expected<Bytes, Error> decode_with(Bytes buf, NoContext = {}) { return buf; }
};

template <class T, class Ctx>
concept Decodable = requires(Bytes buf, Ctx ctx) {
  { ProtocolDecode<T>::decode_with(std::move(buf), std::move(ctx)) } -> std::same_as<std::expected<T, Error>>;
};

template <class T, class Ctx>
  requires Decodable<T, Ctx>
[[nodiscard]] std::expected<T, Error> decode_with(Bytes buf, Ctx ctx) {
  return ProtocolDecode<T>::decode_with(std::move(buf), std::move(ctx));
}

template <class T>
  requires Decodable<T, NoContext>
[[nodiscard]] std::expected<T, Error> decode(Bytes buf) {
  return ProtocolDecode<T>::decode_with(std::move(buf), NoContext{});
}

}  // namespace vorn_core::io::decode
