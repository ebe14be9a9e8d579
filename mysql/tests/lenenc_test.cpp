/*
 * Checks MySQL's length-encoded integers and the byte strings built on them, for writing and
 * reading. Values up to 250 take one byte; larger ones take a marker and then two, three or eight
 * little-endian bytes. Readers advance the buffer they are given past what they read, but leave it
 * unchanged when they fail. The string functions put such an integer before the bytes, so they
 * follow the same rules.
 */
#include <gtest/gtest.h>

#include "mysql/src/io/buf.hpp"
#include "mysql/src/io/buf_mut.hpp"
#include "mysql/tests/wire_support.hpp"

using namespace wire_test;
namespace mbuf = vorn_mysql::io::buf;
namespace mbuf_mut = vorn_mysql::io::buf_mut;

TEST(LengthEncoded, WriteAndReadBack) {
  struct Case {
    std::uint64_t value;
    ByteVec encoded;
  };
  // The values lie on both sides of each change of width: 250 and 251, 0xFFFF and 0x10000,
  // 0xFFFFFF and 0x1000000. 255 fits in a byte but needs the 0xFC form, as single bytes above 250
  // are not used for values when writing.
  const Case cases[] = {
      {0, {0x00}},
      {250, {0xFA}},
      {251, {0xFC, 0xFB, 0x00}},
      {255, {0xFC, 0xFF, 0x00}},
      {0xFFFF, {0xFC, 0xFF, 0xFF}},
      {0x10000, {0xFD, 0x00, 0x00, 0x01}},
      {0xFFFFFF, {0xFD, 0xFF, 0xFF, 0xFF}},
      {0x1000000, {0xFE, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {~0ull, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    ByteVec out{0xAA};  // appends, keeps what is there
    mbuf_mut::put_uint_lenenc(out, c.value);
    EXPECT_EQ(out, concat({{0xAA}, c.encoded})) << c.value;

    // The extra 0x77 shows that reading stops exactly at the end of the integer.
    Bytes in = bytes(concat({c.encoded, {0x77}}));
    auto read = mbuf::get_uint_lenenc(in);
    ASSERT_TRUE(read.has_value()) << c.value;
    EXPECT_EQ(*read, c.value);
    EXPECT_EQ(in.to_vector(), ByteVec{0x77});
  }
}

TEST(LengthEncoded, ReadsMarkersAndNonMinimalForms) {
  struct Case {
    ByteVec input;
    std::uint64_t value;
    std::size_t rest;
  };
  // The reader gives 0xFB and 0xFF no special meaning and returns them as 251 and 255, so a caller
  // for whom they mark something else must look at the byte first. It also accepts 1 in any wider
  // form, which the writer would not produce.
  const Case cases[] = {
      {{0xFB, 0x01}, 251, 1},
      {{0xFF, 0x01}, 255, 1},
      {{0xFC, 0x01, 0x00}, 1, 0},
      {{0xFD, 0x01, 0x00, 0x00}, 1, 0},
      {{0xFE, 0x01, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
  };
  for (const auto& c : cases) {
    Bytes in = bytes(c.input);
    auto read = mbuf::get_uint_lenenc(in);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.value);
    EXPECT_EQ(in.size(), c.rest);
  }
}

TEST(LengthEncoded, ShortIntegersFailAndConsumeNothing) {
  // Each input lacks at least one byte; the last has the 0xFE marker and only seven of its eight
  // bytes.
  const ByteVec cases[] = {{}, {0xFC}, {0xFC, 0x01}, {0xFD, 0x01, 0x02}, {0xFE, 1, 2, 3, 4, 5, 6, 7}};
  for (const auto& c : cases) {
    Bytes in = bytes(c);
    auto read = mbuf::get_uint_lenenc(in);
    ASSERT_FALSE(read.has_value()) << c.size();
    EXPECT_TRUE(is_protocol(read.error()));
    EXPECT_NE(protocol_text(read.error(), "vorn_mysql::io::buf").front(), '<') << read.error().display();
    EXPECT_EQ(in.size(), c.size());
  }
}

TEST(LengthEncoded, ByteStrings) {
  {
    Bytes in = bytes({0x03, 0x61, 0x62, 0x63, 0x64});
    const auto storage = in.data();
    auto s = mbuf::get_bytes_lenenc(in);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->view(), "abc");
    EXPECT_EQ(s->data(), storage + 1);  // a slice of the payload, not a copy
    EXPECT_EQ(in.to_vector(), ByteVec{0x64});
  }
  {
    Bytes in = bytes({0x00});
    auto s = mbuf::get_bytes_lenenc(in);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->empty());
    EXPECT_TRUE(in.empty());
  }
  // Lengths that lie: more than remains, up to the largest 8-byte length. No
  // allocation follows the claimed length; the read fails and consumes nothing.
  const ByteVec lies[] = {
      {0x05, 0x61},
      {0xFC, 0x00, 0x01, 0x61},
      {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x61},
      {0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
  };
  for (const auto& c : lies) {
    Bytes in = bytes(c);
    auto s = mbuf::get_bytes_lenenc(in);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(is_protocol(s.error()));
    // The length prefix itself could be read, yet it too must still be in the buffer after the
    // failure.
    EXPECT_EQ(in.size(), c.size());
  }
  {
    Bytes in = bytes({0x05, 0x61});
    EXPECT_EQ(protocol_text(mbuf::get_bytes_lenenc(in).error(), "vorn_mysql::io::buf"),
              "length-encoded string of 5 bytes, but only 1 remain");
  }
}

TEST(LengthEncoded, WriteByteString) {
  ByteVec out;
  mbuf_mut::put_bytes_lenenc(out, text("abc"));
  EXPECT_EQ(out, (ByteVec{0x03, 'a', 'b', 'c'}));
  out.clear();
  const ByteVec long_string(300, 0x41);
  mbuf_mut::put_bytes_lenenc(out, long_string);
  EXPECT_EQ(out.size(), 303u);
  // 300 is 0x012C, written low byte first after the 0xFC marker, so the prefix takes three bytes
  // and the total is 303.
  EXPECT_EQ((ByteVec(out.begin(), out.begin() + 3)), (ByteVec{0xFC, 0x2C, 0x01}));
  Bytes in = bytes(out);
  EXPECT_EQ(mbuf::get_bytes_lenenc(in)->to_vector(), long_string);
}
