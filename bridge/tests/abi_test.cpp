/*
 * Drives macro expansion through a table of stub macros and checks that a result, a thrown
 * exception or a bad input comes back as an output buffer. One stub returns its stream and the
 * others throw, so a case picks its outcome by macro name. Inputs come from the wire encoder;
 * results are read with decode_tokens_output, or with fatal_message when the status is fatal. The
 * last two tests use the C functions, which take no table and hand over a buffer for vorn_free.
 */
#include "bridge/src/abi.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/src/wire.hpp"
#include "support/fatal.hpp"

namespace rs = rust_syntax;
using namespace vorn_bridge;

namespace {

using Bytes = std::vector<std::uint8_t>;

rs::token::TokenStream echo(std::span<const rs::token::TokenStream> streams) {
  vorn_macros::require_streams(streams, 1, "echo");
  return streams[0];
}
rs::token::TokenStream throws_fatal(std::span<const rs::token::TokenStream>) {
  vorn_support::fatal("CARGO_MANIFEST_DIR is not set");
}
rs::token::TokenStream throws_runtime_error(std::span<const rs::token::TokenStream>) {
  throw std::runtime_error("something broke");
}
rs::token::TokenStream throws_int(std::span<const rs::token::TokenStream>) { throw 42; }
rs::token::TokenStream throws_bad_alloc(std::span<const rs::token::TokenStream>) { throw std::bad_alloc(); }

const vorn_macros::Entry stub_entries[] = {
    {"echo", &echo},
    {"fatal", &throws_fatal},
    {"runtime_error", &throws_runtime_error},
    {"int", &throws_int},
    {"bad_alloc", &throws_bad_alloc},
};
std::span<const vorn_macros::Entry> stub_table() { return stub_entries; }

Bytes one_stream_input() {
  rs::token::TokenStream s;
  s.push(rs::token::Ident{"x", false, rs::token::Span{2}});
  std::vector<rs::token::TokenStream> streams{s};
  return wire::encode_input(streams);
}

// Splits a fatal buffer: the status byte, a little-endian length in four bytes, then the text. A
// length of 4 means 9 bytes in all.
std::string fatal_message(const Bytes& out) {
  EXPECT_GE(out.size(), 5u);
  EXPECT_EQ(out[0], wire::status_fatal);
  if (out.size() < 5) return {};
  // The top byte is widened to unsigned first; shifted by 24 as a promoted int, a value from 128
  // up would reach the sign bit.
  std::uint32_t len = out[1] | out[2] << 8 | out[3] << 16 | static_cast<std::uint32_t>(out[4]) << 24;
  EXPECT_EQ(out.size(), 5u + len);
  return std::string(out.begin() + 5, out.end());
}

}  // namespace

TEST(Abi, EchoReturnsTokens) {
  Bytes out;
  ASSERT_TRUE(vorn_bridge::abi::expand("echo", one_stream_input(), &stub_table, out));
  auto back = wire::decode_tokens_output(out);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].ident()->name, "x");
}

struct FatalCase {
  const char* name;
  const char* macro;
  Bytes input;
  const char* message;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class AbiFatal : public ::testing::TestWithParam<FatalCase> {};

// expand returns true here too: a failed macro still delivers a buffer, and its status byte tells
// it from tokens.
TEST_P(AbiFatal, BecomesFatalStatus) {
  Bytes out;
  ASSERT_TRUE(vorn_bridge::abi::expand(GetParam().macro, GetParam().input, &stub_table, out));
  std::string message = fatal_message(out);
  // A match at position 0 makes this a prefix test, so an expected message may stop early.
  EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << message;
}

// `malformed` holds two of the four count bytes, so there are no streams to give to echo.
// `wrong_stream_count` decodes, as two empty streams, and is refused by echo's own count check.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbiFatal,
    ::testing::Values(
        FatalCase{"unknown", "nope", one_stream_input(), "vorn-macros: no macro named `nope`"},
        FatalCase{"empty_name", "", one_stream_input(), "vorn-macros: no macro named ``"},
        FatalCase{"fatal", "fatal", one_stream_input(), "CARGO_MANIFEST_DIR is not set"},
        FatalCase{"runtime_error", "runtime_error", one_stream_input(), "something broke"},
        FatalCase{"non_standard", "int", one_stream_input(), "internal error in vorn macros"},
        FatalCase{"bad_alloc", "bad_alloc", one_stream_input(), "out of memory while expanding `bad_alloc`"},
        FatalCase{"malformed", "echo", {1, 0}, "vorn-macros: malformed token buffer at byte 0: truncated"},
        FatalCase{"wrong_stream_count", "echo", {2, 0, 0, 0, 0xFF, 0xFF},
                  "vorn-macros: macro `echo` expects 1 token stream(s), got 2"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Abi, CFunctionsHandOverAndFreeTheBuffer) {
  Bytes in = one_stream_input();
  const std::string name = "__no_such_macro";
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  ASSERT_EQ(vorn_expand(name.data(), name.size(), in.data(), in.size(), &out, &len), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fatal_message(Bytes(out, out + len)), "vorn-macros: no macro named `__no_such_macro`");
  vorn_free(out, len);
}

TEST(Abi, CFunctionsSurviveNullArguments) {
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  // Without a place for the pointer or the length no buffer can be handed over, so the call has to
  // report failure.
  EXPECT_NE(vorn_expand(nullptr, 0, nullptr, 0, nullptr, &len), 0);
  EXPECT_NE(vorn_expand(nullptr, 0, nullptr, 0, &out, nullptr), 0);
  // A null name given with length 5 is taken as empty, as the message shows; the null input of
  // length 9 still leads to a buffer.
  ASSERT_EQ(vorn_expand(nullptr, 5, nullptr, 9, &out, &len), 0);
  EXPECT_EQ(fatal_message(Bytes(out, out + len)), "vorn-macros: no macro named ``");
  vorn_free(out, len);
  vorn_free(nullptr, 0);
}
