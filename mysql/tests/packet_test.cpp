#include "mysql/src/protocol/packet.hpp"

#include <gtest/gtest.h>

#include "mysql/tests/wire_support.hpp"

using namespace wire_test;
using vorn_mysql::protocol::capabilities::Capabilities;
using vorn_mysql::protocol::packet::MAX_PAYLOAD;
using vorn_mysql::protocol::packet::Packet;
using vorn_mysql::protocol::packet::PacketContext;

namespace {

// A message of `len` bytes, byte i being i mod 251 (so misplaced chunks show).
struct Filler {
  std::size_t len;
  std::expected<void, Error> encode_with(ByteVec& out, Capabilities) const {
    out.reserve(out.size() + len);
    for (std::size_t i = 0; i < len; ++i) out.push_back(static_cast<std::uint8_t>(i % 251));
    return {};
  }
};

// A message whose encoder writes two bytes, then fails.
struct Failing {
  std::expected<void, Error> encode_with(ByteVec& out, Capabilities) const {
    out.push_back(1);
    out.push_back(2);
    return std::unexpected(Error::protocol("no"));
  }
};

struct Header {
  std::size_t len;
  std::uint8_t seq;
  bool operator==(const Header&) const = default;
};

// Walks the frames of `out`, checking that the payloads join up to the filler.
std::vector<Header> frames(const ByteVec& out, std::size_t payload_len) {
  std::vector<Header> headers;
  std::size_t at = 0, payload_at = 0;
  while (at < out.size()) {
    EXPECT_LE(at + 4, out.size());
    const std::size_t len = out[at] | out[at + 1] << 8 | out[at + 2] << 16;
    headers.push_back({len, out[at + 3]});
    at += 4;
    EXPECT_LE(at + len, out.size());
    for (std::size_t i = 0; i < len; i += 65521) {  // sample, the whole check is too slow
      EXPECT_EQ(out[at + i], static_cast<std::uint8_t>((payload_at + i) % 251));
    }
    if (len) {
      EXPECT_EQ(out[at + len - 1], static_cast<std::uint8_t>((payload_at + len - 1) % 251));
    }
    at += len;
    payload_at += len;
  }
  EXPECT_EQ(payload_at, payload_len);
  return headers;
}

}  // namespace

TEST(PacketEncode, SplitsAtMaxPayload) {
  struct Case {
    std::size_t len;
    std::vector<Header> headers;
  };
  const Case cases[] = {
      {0, {{0, 7}}},
      {5, {{5, 7}}},
      {MAX_PAYLOAD - 1, {{0xFFFFFE, 7}}},
      {MAX_PAYLOAD, {{0xFFFFFF, 7}, {0, 8}}},
      {MAX_PAYLOAD + 1, {{0xFFFFFF, 7}, {1, 8}}},
      {2 * MAX_PAYLOAD, {{0xFFFFFF, 7}, {0xFFFFFF, 8}, {0, 9}}},
      {2 * MAX_PAYLOAD + 3, {{0xFFFFFF, 7}, {0xFFFFFF, 8}, {3, 9}}},
  };
  for (const auto& c : cases) {
    ByteVec out{0xEE, 0xEE};  // what the write buffer already holds stays
    std::uint8_t seq = 7;
    ASSERT_TRUE(Packet{Filler{c.len}}.encode_with(out, PacketContext{Capabilities{}, seq}).has_value());
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[1], 0xEE);
    out.erase(out.begin(), out.begin() + 2);
    EXPECT_EQ(frames(out, c.len), c.headers) << c.len;
    EXPECT_EQ(seq, 7 + c.headers.size()) << c.len;
  }
}

TEST(PacketEncode, EmptyPayloadAndSequenceWrap) {
  ByteVec out;
  std::uint8_t seq = 255;
  ASSERT_TRUE(Packet{Filler{0}}.encode_with(out, {Capabilities{}, seq}).has_value());
  ASSERT_TRUE(Packet{Filler{1}}.encode_with(out, {Capabilities{}, seq}).has_value());
  EXPECT_EQ(out, (ByteVec{0, 0, 0, 255, 1, 0, 0, 0, 0}));
  EXPECT_EQ(seq, 1);

  out.clear();
  seq = 255;
  ASSERT_TRUE(Packet{Filler{MAX_PAYLOAD}}.encode_with(out, {Capabilities{}, seq}).has_value());
  EXPECT_EQ(frames(out, MAX_PAYLOAD), (std::vector<Header>{{0xFFFFFF, 255}, {0, 0}}));
}

TEST(PacketEncode, ByteSliceIsWrittenUnchanged) {
  const ByteVec key_request{0x02};
  ByteVec out;
  std::uint8_t seq = 3;
  const std::span<const std::uint8_t> slice(key_request);
  ASSERT_TRUE(Packet{slice}.encode_with(out, {Capabilities{}, seq}).has_value());
  EXPECT_EQ(out, (ByteVec{1, 0, 0, 3, 0x02}));
  EXPECT_EQ(seq, 4);
}

TEST(PacketEncode, EncoderFailureLeavesTheSequenceId) {
  ByteVec out;
  std::uint8_t seq = 4;
  auto r = Packet{Failing{}}.encode_with(out, {Capabilities{}, seq});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "encountered unexpected or invalid data: no");
  EXPECT_EQ(seq, 4);
  EXPECT_EQ(out, (ByteVec{0, 0, 0, 0, 1, 2}));  // the write buffer drops these
}

TEST(PacketDecode, InspectsThePayload) {
  Packet<Bytes> packet{bytes({0xFE, 0x01})};
  EXPECT_EQ(packet.size(), 2u);
  EXPECT_FALSE(packet.empty());
  EXPECT_EQ(packet.byte_at(0), 0xFE);
  EXPECT_EQ(packet.byte_at(2), std::nullopt);
  EXPECT_EQ(Packet<Bytes>{Bytes()}.byte_at(0), std::nullopt);
  auto raw = std::move(packet).decode<Bytes>();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->to_vector(), (ByteVec{0xFE, 0x01}));
}

TEST(PacketDecode, EofFollowsDeprecateEof) {
  const ByteVec payload{0xFE, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
  {
    auto eof = Packet<Bytes>{bytes(payload)}.eof(Capabilities::DEPRECATE_EOF);
    ASSERT_TRUE(eof.has_value());
    EXPECT_EQ(eof->warnings, 1);
    EXPECT_EQ(eof->status.bits(), 0x0002);
  }
  {
    auto eof = Packet<Bytes>{bytes(payload)}.eof(Capabilities::PROTOCOL_41);
    ASSERT_TRUE(eof.has_value());
    EXPECT_EQ(eof->warnings, 0);
    EXPECT_EQ(eof->status.bits(), 0x0002);
  }
  // An OK packet that fails passes its error through.
  auto bad = Packet<Bytes>{bytes({0xFE, 0xFC})}.eof(Capabilities::DEPRECATE_EOF);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(is_protocol(bad.error()));
  EXPECT_NE(protocol_text(bad.error(), "vorn_mysql::io::buf").front(), '<') << bad.error().display();
}
