#include "core/src/io/buf.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/src/bytes.hpp"
#include "core/src/io/buf_mut.hpp"
#include "core/src/io/decode.hpp"
#include "core/src/io/encode.hpp"
#include "core/src/io/read_buf.hpp"
#include "core/src/io/utf8.hpp"
#include "support/try.hpp"

using vorn_core::bytes::Bytes;
using vorn_core::error::Error;
namespace buf = vorn_core::io::buf;
namespace utf8 = vorn_core::io::utf8;

namespace {

Bytes bytes(std::initializer_list<std::uint8_t> b) { return Bytes(std::vector<std::uint8_t>(b)); }

// The text of a protocol error without its " (module:line)" suffix, checking the suffix.
std::string protocol_text(const Error& e, const std::string& module) {
  const auto* p = e.get_if<Error::Protocol>();
  if (!p) return "<not a protocol error: " + e.debug() + ">";
  std::smatch m;
  const std::regex suffix("^(.*) \\(" + module + ":[0-9]+\\)$");
  if (!std::regex_match(p->message, m, suffix)) return "<no location suffix: " + p->message + ">";
  return m[1];
}

}  // namespace

TEST(BufExt, GetBytesNul) {
  struct Case {
    Bytes input;
    std::optional<Bytes> result;  // none: the NUL error
    Bytes rest;
  };
  const Case cases[] = {
      {bytes({0x61, 0x62, 0x00, 0x63, 0x64}), bytes({0x61, 0x62}), bytes({0x63, 0x64})},
      {bytes({}), std::nullopt, bytes({})},
      {bytes({0x00}), bytes({}), bytes({})},
      {bytes({0x61, 0x62}), std::nullopt, bytes({0x61, 0x62})},
      {bytes({0x00, 0x00}), bytes({}), bytes({0x00})},
  };
  for (const auto& c : cases) {
    Bytes b = c.input;
    auto r = buf::get_bytes_nul(b);
    if (c.result) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.result);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(protocol_text(r.error(), "vorn_core::io::buf"), "expected NUL in byte sequence");
    }
    EXPECT_EQ(b, c.rest);
  }
}

TEST(BufExt, GetStrNulConsumesEvenInvalidText) {
  Bytes b = bytes({0xFF, 0x00, 0x78});
  auto r = buf::get_str_nul(b);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(protocol_text(r.error(), "vorn_core::io::buf"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(b, bytes({0x78}));

  Bytes ok = Bytes::copy_from(std::string_view("h\xc3\xa9\0z", 5));
  EXPECT_EQ(buf::get_str_nul(ok).value(), "h\xc3\xa9");
  EXPECT_EQ(ok.view(), "z");
}

TEST(BufExt, GetBytesAndGetStrConsumeOnlyOnSuccess) {
  Bytes b = bytes({0x61, 0x62});
  auto short_read = buf::get_str(b, 3);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_TRUE(short_read.error().is<Error::Protocol>());
  EXPECT_EQ(b.size(), 2u);
  EXPECT_FALSE(buf::get_bytes(b, 3).has_value());
  EXPECT_EQ(b.size(), 2u);

  auto empty = buf::get_bytes(b, 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(b.size(), 2u);

  Bytes bad = bytes({0xC3, 0x28});
  auto r = buf::get_str(bad, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(protocol_text(r.error(), "vorn_core::io::buf"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(bad, bytes({0xC3, 0x28}));

  Bytes text = Bytes::copy_from(std::string_view("abcd"));
  EXPECT_EQ(buf::get_str(text, 3).value(), "abc");
  EXPECT_EQ(buf::get_bytes(text, 1).value().view(), "d");
  EXPECT_TRUE(text.empty());
}

TEST(Utf8, ErrorsNameTheSequenceAndTheValidPrefix) {
  struct Case {
    std::string input;
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", ""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", ""},  // 2-, 3- and 4-byte sequences
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", ""},          // U+FFFF and U+10FFFF
      {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong lead byte
      {"\xc3\x28", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong 3-byte
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xf5\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xf0\x9f\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"ab\xc3", "incomplete utf-8 byte sequence from index 2"},
      {"\xe2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xe0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // wrong before it is short
      // Long ASCII stretches are checked a word at a time: faults at and
      // around the word boundaries, sequences across them.
      {"0123456789abcdef", ""},
      {"0123456\xc3\xa9" "789abcdef\xe2\x82\xac", ""},
      {"01234567\xff", "invalid utf-8 sequence of 1 bytes from index 8"},
      {"0123456\xff" "89abcdef", "invalid utf-8 sequence of 1 bytes from index 7"},
      {"0123456789abcde\xc3", "incomplete utf-8 byte sequence from index 15"},
      {"0123456789abcdef\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 16"},
      {"\xc3\xa9" "01234567\x80" "abcdefgh", "invalid utf-8 sequence of 1 bytes from index 10"},
  };
  for (const auto& c : cases) {
    auto r = utf8::validate(c.input);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.input;
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
}

TEST(BufMutExt, PutStrNul) {
  std::vector<std::uint8_t> out{0x01};
  vorn_core::io::buf_mut::put_str_nul(out, "");
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0x00}));
  vorn_core::io::buf_mut::put_str_nul(out, "ab");
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0x00, 0x61, 0x62, 0x00}));
}

TEST(Bytes, SlicesShareAndReadsAreChecked) {
  Bytes b = bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a});
  const Bytes whole = b;
  EXPECT_EQ(b.get_u8().value(), 0x01);
  EXPECT_EQ(b.get_u16_le().value(), 0x0302);
  EXPECT_EQ(b.get_u24_le().value(), 0x060504u);
  EXPECT_EQ(b.size(), 4u);
  auto fail = b.get_u64_le();
  ASSERT_FALSE(fail.has_value());
  EXPECT_EQ(protocol_text(fail.error(), "vorn_core::bytes"), "unexpected end of data: needed 8 bytes, 4 remain");
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b.get_u32_le().value(), 0x0a090807u);
  EXPECT_FALSE(b.get_u8().has_value());
  EXPECT_EQ(whole.size(), 10u);  // the copy kept its own view

  Bytes c = whole;
  EXPECT_EQ(c.slice(2, 4).value(), bytes({0x03, 0x04}));
  EXPECT_FALSE(c.slice(4, 2).has_value());
  EXPECT_FALSE(c.slice(0, 11).has_value());
  EXPECT_EQ(c.split_to(3).value(), bytes({0x01, 0x02, 0x03}));
  EXPECT_EQ(c.split_off(5).value(), bytes({0x09, 0x0a}));
  EXPECT_EQ(c, bytes({0x04, 0x05, 0x06, 0x07, 0x08}));
  EXPECT_FALSE(c.split_to(6).has_value());
  EXPECT_FALSE(c.advance(6).has_value());
  EXPECT_EQ(c.size(), 5u);
  EXPECT_TRUE(c.advance(5).has_value());
  EXPECT_TRUE(c.empty());

  EXPECT_EQ(Bytes::concat(bytes({0x01}), bytes({0x02, 0x03})), bytes({0x01, 0x02, 0x03}));
  EXPECT_EQ(Bytes().get_uint_le(0).value(), 0u);
  EXPECT_FALSE(whole.slice(0, 10).value().get_uint_le(9).has_value());
}

namespace {

struct Greeting {
  std::string text;
  static std::expected<Greeting, Error> decode_with(Bytes b, bool upper) {
    auto s = TRY(buf::get_str_nul(b));
    if (upper) for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return Greeting{s};
  }
  std::expected<void, Error> encode_with(std::vector<std::uint8_t>& out, int) const {
    vorn_core::io::buf_mut::put_str_nul(out, text);
    return {};
  }
};

}  // namespace

TEST(ProtocolCodecs, ContextsAndRawBytes) {
  namespace decode = vorn_core::io::decode;
  namespace encode = vorn_core::io::encode;
  EXPECT_EQ(decode::decode_with<Greeting>(Bytes::copy_from(std::string_view("hi\0", 3)), true).value().text, "HI");
  const Bytes raw = bytes({0x01, 0x02});
  EXPECT_EQ(decode::decode<Bytes>(raw).value(), raw);

  std::vector<std::uint8_t> out;
  ASSERT_TRUE(encode::encode_with(Greeting{"a"}, out, 0).has_value());
  const std::uint8_t extra[] = {0x07, 0x08};
  ASSERT_TRUE(encode::encode(std::span<const std::uint8_t>(extra), out).has_value());
  ASSERT_TRUE(encode::encode_with(std::span<const std::uint8_t>(extra), out, 42).has_value());
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x61, 0x00, 0x07, 0x08, 0x07, 0x08}));
}

TEST(ReadBuf, InitMutHandsOutInitialisedBytes) {
  namespace read_buf = vorn_core::io::read_buf;
  std::vector<std::uint8_t> grow{0x61, 0x62};
  grow.reserve(8);
  const std::size_t capacity = grow.capacity();
  const std::uint8_t* storage = grow.data();
  const auto whole = read_buf::init_mut(grow);
  EXPECT_EQ(whole.size(), capacity);
  EXPECT_EQ(grow.size(), capacity);
  EXPECT_EQ(whole.data(), storage);  // filled in place, not moved
  EXPECT_EQ(whole[0], 0x61);
  EXPECT_EQ(whole[1], 0x62);
  for (std::size_t i = 2; i < whole.size(); ++i) EXPECT_EQ(whole[i], 0) << i;

  std::uint8_t raw[3] = {1, 2, 3};
  const auto slice = read_buf::init_mut(std::span<std::uint8_t>(raw));
  EXPECT_EQ(slice.data(), raw);
  EXPECT_EQ(slice.size(), 3u);
  static_assert(read_buf::ReadBuf<std::vector<std::uint8_t>>);
}
