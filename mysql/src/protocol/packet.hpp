#pragma once
// Packet framing. Every message travels as packets of a 4-byte header (3-byte
// little-endian payload length, 1-byte sequence id) and the payload; a payload
// of 0xFFFFFF bytes or more is cut into packets of exactly 0xFFFFFF bytes and
// one last packet with the rest (possibly empty), one sequence id each.
//
//   Packet<M>{msg}.encode_with(out, PacketContext{caps, seq})
//       appends msg (any ProtocolEncode<M, Capabilities>) framed as packets and
//       advances seq (wrapping 255 -> 0) once per header. An encoder failure is
//       returned unchanged with seq untouched; the bytes appended so far stay.
//   Packet<Bytes>{payload}
//       one received, already joined payload. size()/empty()/byte_at(i) look at
//       it before a decoder is chosen; decode_with<T>(ctx), decode<T>(), ok()
//       and eof(caps) hand it to a message decoder.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "core/src/io/decode.hpp"
#include "core/src/io/encode.hpp"
#include "mysql/src/protocol/capabilities.hpp"
#include "mysql/src/protocol/response/eof.hpp"
#include "mysql/src/protocol/response/ok.hpp"

namespace vorn_mysql::protocol::packet {

using capabilities::Capabilities;
using vorn_core::bytes::Bytes;
using vorn_core::error::Error;

// The largest payload one packet can carry; a packet of this length always has a successor.
inline constexpr std::size_t MAX_PAYLOAD = 0xFF'FFFF;

// The context of a whole frame: the capabilities for the message's own
// encoder and the stream's running sequence id.
struct PacketContext {
  Capabilities capabilities;
  std::uint8_t& sequence_id;
};

namespace detail {
// Writes the header(s) of the frame that starts at `start` (whose first four
// bytes are a placeholder), splitting a long payload.
void finish_frame(std::vector<std::uint8_t>& out, std::size_t start, std::uint8_t& sequence_id);
}  // namespace detail

template <class M>
struct Packet {
  M value;

  [[nodiscard]] std::expected<void, Error> encode_with(std::vector<std::uint8_t>& out, PacketContext ctx) const
    requires vorn_core::io::encode::Encodable<M, Capabilities>
  {
    const std::size_t start = out.size();
    out.insert(out.end(), 4, std::uint8_t{0});
    auto encoded = vorn_core::io::encode::encode_with(value, out, ctx.capabilities);
    if (!encoded) return encoded;
    detail::finish_frame(out, start, ctx.sequence_id);
    return {};
  }
};

template <class M>
Packet(M) -> Packet<M>;

template <>
struct Packet<Bytes> {
  Bytes value;

  std::size_t size() const { return value.size(); }
  bool empty() const { return value.empty(); }
  // The byte at `i`, or none past the end (byte_at(0) is the packet's kind).
  std::optional<std::uint8_t> byte_at(std::size_t i) const {
    if (i >= value.size()) return std::nullopt;
    return value.data()[i];
  }
  Bytes& buf() { return value; }
  const Bytes& buf() const { return value; }

  template <class T, class Ctx>
    requires vorn_core::io::decode::Decodable<T, Ctx>
  [[nodiscard]] std::expected<T, Error> decode_with(Ctx ctx) && {
    return vorn_core::io::decode::decode_with<T>(std::move(value), std::move(ctx));
  }
  template <class T>
    requires vorn_core::io::decode::Decodable<T, vorn_core::io::decode::NoContext>
  [[nodiscard]] std::expected<T, Error> decode() && {
    return vorn_core::io::decode::decode<T>(std::move(value));
  }

  [[nodiscard]] std::expected<response::ok::OkPacket, Error> ok() && {
    return std::move(*this).decode<response::ok::OkPacket>();
  }

  // The packet in the place of an EOF packet: with DEPRECATE_EOF an OK packet
  // (header 0xFE) whose warnings and status are kept, else an EOF packet.
  [[nodiscard]] std::expected<response::eof::EofPacket, Error> eof(Capabilities capabilities) &&;
};

}  // namespace vorn_mysql::protocol::packet
