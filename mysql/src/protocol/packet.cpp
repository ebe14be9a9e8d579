#include "mysql/src/protocol/packet.hpp"

#include <algorithm>

#include "mysql/src/io/buf_mut.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::packet {

namespace detail {

namespace {

void put_header(std::vector<std::uint8_t>& out, std::size_t len, std::uint8_t& sequence_id) {
  io::buf_mut::put_uint_le(out, len, 3);
  out.push_back(sequence_id);
  sequence_id = static_cast<std::uint8_t>(sequence_id + 1);
}

}  // namespace

void finish_frame(std::vector<std::uint8_t>& out, std::size_t start, std::uint8_t& sequence_id) {
  const std::size_t len = out.size() - start - 4;
  const std::size_t first = std::min(len, MAX_PAYLOAD);
  out[start] = static_cast<std::uint8_t>(first);
  out[start + 1] = static_cast<std::uint8_t>(first >> 8);
  out[start + 2] = static_cast<std::uint8_t>(first >> 16);
  out[start + 3] = sequence_id;
  sequence_id = static_cast<std::uint8_t>(sequence_id + 1);
  if (len < MAX_PAYLOAD) return;

  // The first packet keeps exactly MAX_PAYLOAD bytes; the tail goes out once and
  // comes back chunk by chunk behind its own headers. A payload that is a
  // multiple of MAX_PAYLOAD ends with an empty packet, so the receiver knows it ended.
  const auto split = out.begin() + static_cast<std::ptrdiff_t>(start + 4 + MAX_PAYLOAD);
  std::vector<std::uint8_t> tail(split, out.end());
  out.erase(split, out.end());
  const std::size_t packets = tail.size() / MAX_PAYLOAD + 1;
  out.reserve(out.size() + tail.size() + 4 * packets);
  std::size_t at = 0;
  for (std::size_t i = 0; i < packets; ++i) {
    const std::size_t chunk = std::min(tail.size() - at, MAX_PAYLOAD);
    put_header(out, chunk, sequence_id);
    out.insert(out.end(), tail.begin() + static_cast<std::ptrdiff_t>(at),
               tail.begin() + static_cast<std::ptrdiff_t>(at + chunk));
    at += chunk;
  }
}

}  // namespace detail

std::expected<response::eof::EofPacket, Error> Packet<Bytes>::eof(Capabilities capabilities) && {
  if (capabilities.contains(Capabilities::DEPRECATE_EOF)) {
    const auto ok = TRY(std::move(*this).ok());
    return response::eof::EofPacket{ok.warnings, ok.status};
  }
  return std::move(*this).decode_with<response::eof::EofPacket>(capabilities);
}

}  // namespace vorn_mysql::protocol::packet
