/*
 * Pins down the byte format that carries token streams: round trips, exact bytes, malformed
 * buffers and random corruption. Round-trip tests encode, decode and compare two dump strings. An
 * input is a stream count followed by tagged tokens, with an end tag closing each stream and each
 * group; counts, lengths and spans are four bytes, lowest first. The malformed cases are written
 * by hand in that layout, so a change of format has to be carried into them as well.
 */
#include "bridge/src/wire.hpp"

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace rs = rust_syntax;
using namespace vorn_bridge;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_u32(Bytes& b, std::uint32_t v) {
  // Lowest byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A structural rendering that includes every field the format carries, so a
// round trip can be compared as one string.
std::string dump(const rs::token::TokenStream& s);

// The leading letter separates the token kinds, and raw identifiers from plain ones: raw `type` at
// span 7 gives "Rtype@7", and a joint colon at span 8 gives "P:j@8". A group lists its whole,
// opening and closing spans before its contents.
std::string dump_tree(const rs::token::TokenTree& t) {
  if (const auto* g = t.group()) {
    return "G" + std::to_string(static_cast<int>(g->delimiter)) + "@" + std::to_string(g->span.id) +
           "/" + std::to_string(g->span_open.id) + "/" + std::to_string(g->span_close.id) + "{" +
           dump(g->contents()) + "}";
  }
  if (const auto* i = t.ident()) {
    return std::string(i->raw ? "R" : "I") + i->name + "@" + std::to_string(i->span.id);
  }
  if (const auto* p = t.punct()) {
    return std::string("P") + p->ch + (p->spacing == rs::token::Spacing::Joint ? "j" : "a") + "@" +
           std::to_string(p->span.id);
  }
  // A tree that is not a group, identifier or punctuation is a literal, so the pointer is used
  // without a test.
  const auto* l = t.literal();
  return "L" + l->text + "@" + std::to_string(l->span.id);
}

std::string dump(const rs::token::TokenStream& s) {
  std::string out;
  for (const auto& t : s) out += dump_tree(t) + " ";
  return out;
}

// Covers the four token kinds, a group inside a group, an empty group without delimiters, a
// non-ASCII name and the extreme span ids 0 and 0xFFFFFFFF. The ids set here all differ, so two
// fields swapped on the wire would change the dump.
rs::token::TokenStream sample() {
  rs::token::TokenStream inner;
  inner.push(rs::token::Ident{"type", true, rs::token::Span{7}});
  inner.push(rs::token::Punct{':', rs::token::Spacing::Joint, rs::token::Span{8}});
  inner.push(rs::token::Punct{':', rs::token::Spacing::Alone, rs::token::Span{9}});
  inner.push(rs::token::Literal{"\"a \\\"q\\\" \\n\"", rs::token::Span{10}});
  rs::token::Group deep(rs::token::Delimiter::Bracket, rs::token::TokenStream{}, rs::token::Span{11});
  deep.span_open = rs::token::Span{12};
  deep.span_close = rs::token::Span{13};
  inner.push(deep);

  rs::token::Group g(rs::token::Delimiter::Brace, inner, rs::token::Span{3});
  g.span_open = rs::token::Span{4};
  g.span_close = rs::token::Span{5};

  rs::token::TokenStream s;
  s.push(rs::token::Ident{"fn", false, rs::token::Span{2}});
  s.push(g);
  s.push(rs::token::Literal{"-3i64", rs::token::Span{0xFFFFFFFFu}});
  s.push(rs::token::Punct{'\'', rs::token::Spacing::Joint, rs::token::Span{1}});
  s.push(rs::token::Ident{"a", false, rs::token::Span{0}});
  s.push(rs::token::Group(rs::token::Delimiter::None, rs::token::TokenStream{}, rs::token::Span{6}));
  s.push(rs::token::Ident{"ünïcode", false, rs::token::Span{14}});
  return s;
}

}  // namespace

TEST(Wire, InputRoundTripKeepsEveryField) {
  // The empty second stream shows that a stream without tokens still counts and does not merge
  // with its neighbour.
  std::vector<rs::token::TokenStream> streams{sample(), rs::token::TokenStream{}};
  auto bytes = wire::encode_input(streams);
  auto back = wire::decode_input(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(dump((*back)[0]), dump(streams[0]));
  EXPECT_TRUE((*back)[1].empty());
}

TEST(Wire, OutputRoundTrip) {
  auto bytes = wire::encode_tokens_output(sample());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes[0], wire::status_tokens);
  auto back = wire::decode_tokens_output(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(dump(*back), dump(sample()));
}

TEST(Wire, ExactBytesOfSmallInput) {
  rs::token::TokenStream s;
  s.push(rs::token::Ident{"ab", true, rs::token::Span{2}});
  s.push(rs::token::Punct{'+', rs::token::Spacing::Joint, rs::token::Span{3}});
  s.push(rs::token::Group(rs::token::Delimiter::Parenthesis, rs::token::TokenStream{}, rs::token::Span{4}));
  s.push(rs::token::Literal{"1", rs::token::Span{5}});
  std::vector<rs::token::TokenStream> streams{s};
  // Each token is a tag, its fields and then any text. The identifier is tag 1, span 2, raw flag
  // 1, length 2 and two letters. The group is tag 0, delimiter 0, three spans and its own 0xFF;
  // the spans are all 4 because only the whole span was given. The last 0xFF ends the stream.
  Bytes expected = {1, 0, 0, 0,                                      // stream count
                    1, 2, 0, 0, 0, 1, 2, 0, 0, 0, 'a', 'b',          // r#ab
                    2, 3, 0, 0, 0, '+', 1,                           // + joint
                    0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0xFF,  // ()
                    3, 5, 0, 0, 0, 1, 0, 0, 0, '1',                  // 1
                    0xFF};
  EXPECT_EQ(wire::encode_input(streams), expected);
}

TEST(Wire, FatalOutputCarriesMessage) {
  auto bytes = wire::encode_fatal_output("boom");
  // Status 1, a length of 4 and the text, with no end tag.
  Bytes expected = {1, 4, 0, 0, 0, 'b', 'o', 'o', 'm'};
  EXPECT_EQ(bytes, expected);
}

TEST(Wire, NestingUpToTheLimitIsAccepted) {
  Bytes b;
  put_u32(b, 1);
  // Each pass opens one group inside the previous one with a 14-byte header: tag, delimiter and
  // three zero spans.
  for (std::size_t i = 0; i < wire::max_group_depth; ++i) {
    b.push_back(wire::tag_group);
    b.push_back(0);
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, 0);
  }
  // The `<=` writes one end tag more than there are groups; the extra one closes the stream.
  for (std::size_t i = 0; i <= wire::max_group_depth; ++i) b.push_back(wire::tag_end);
  EXPECT_TRUE(wire::decode_input(b).has_value());
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
  const char* message_part;
};

// GoogleTest finds this overload by argument type and uses it to print a parameter. Without it a
// failure could dump raw bytes, and the largest case holds about 14 million.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class WireMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(WireMalformed, IsAnErrorValue) {
  auto r = wire::decode_input(GetParam().bytes);
  ASSERT_FALSE(r.has_value());
  // Matching part of the message shows that the intended check rejected the buffer, not an earlier
  // one.
  EXPECT_NE(r.error().message.find(GetParam().message_part), std::string::npos)
      << r.error().message;
}

namespace {

Bytes too_deep() {
  Bytes b;
  put_u32(b, 1);
  // One group past the limit, with every end tag present (513 groups, 514 end tags), so depth is
  // the only thing wrong.
  for (std::size_t i = 0; i < wire::max_group_depth + 1; ++i) {
    b.push_back(wire::tag_group);
    b.push_back(0);
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, 0);
  }
  for (std::size_t i = 0; i <= wire::max_group_depth + 1; ++i) b.push_back(wire::tag_end);
  return b;
}

// So deep that a decoder without a limit would overflow the stack.
Bytes far_too_deep() {
  Bytes b;
  put_u32(b, 1);
  // No end tags follow. The decoder has to give up at the first header past the limit, since
  // reading to the end would report a truncated tag instead of the depth.
  for (int i = 0; i < 1'000'000; ++i) {
    b.push_back(wire::tag_group);
    b.push_back(0);
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, 0);
  }
  return b;
}

}  // namespace

// Apart from the empty, short and huge counts, each buffer starts with a valid count of one and
// then breaks a single rule. The "exceeds" cases claim far more text than is there:
// huge_ident_length asks for 0x7FFFFFFF bytes with two left. In unclosed_group the one 0xFF closes
// the group, so the stream lacks its end. Each name becomes part of a test name, so it must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireMalformed,
    ::testing::Values(
        MalformedCase{"empty", {}, "truncated stream count"},
        MalformedCase{"short_count", {1, 0}, "truncated stream count"},
        MalformedCase{"missing_end", {1, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1, 0, 0, 0, 'a'}, "truncated token tag"},
        MalformedCase{"bad_tag", {1, 0, 0, 0, 9, 0xFF}, "bad token tag 9"},
        MalformedCase{"huge_count", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "stream count"},
        MalformedCase{"huge_ident_length",
                      {1, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0xFF},
                      "exceeds"},
        MalformedCase{"huge_literal_length",
                      {1, 0, 0, 0, 3, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, '1', 0xFF},
                      "exceeds"},
        MalformedCase{"truncated_span", {1, 0, 0, 0, 2, 2, 0}, "truncated punctuation span"},
        MalformedCase{"bad_punct", {1, 0, 0, 0, 2, 2, 0, 0, 0, 'a', 0, 0xFF},
                      "bad punctuation character"},
        MalformedCase{"bad_spacing", {1, 0, 0, 0, 2, 2, 0, 0, 0, '+', 2, 0xFF},
                      "bad punctuation spacing"},
        MalformedCase{"bad_raw_flag", {1, 0, 0, 0, 1, 2, 0, 0, 0, 5, 1, 0, 0, 0, 'a', 0xFF},
                      "raw flag"},
        MalformedCase{"empty_ident", {1, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF},
                      "empty identifier"},
        MalformedCase{"empty_literal", {1, 0, 0, 0, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF},
                      "empty literal"},
        MalformedCase{"bad_delimiter",
                      {1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
                      "bad group delimiter"},
        MalformedCase{"unclosed_group", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF},
                      "truncated token tag"},
        MalformedCase{"trailing", {1, 0, 0, 0, 0xFF, 0}, "trailing bytes"},
        MalformedCase{"too_deep", too_deep(), "groups nested more than 512 deep"},
        MalformedCase{"far_too_deep", far_too_deep(), "groups nested more than 512 deep"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Every prefix of a valid buffer, and random mutations of it, must decode to a
// value or an error; run under the sanitizers this also catches stray reads.
TEST(Wire, TruncatedAndMutatedBuffersNeverCrash) {
  std::vector<rs::token::TokenStream> streams{sample(), sample()};
  const Bytes valid = wire::encode_input(streams);
  // Every proper prefix, the empty one included, lacks at least the final end tag, so each must be
  // an error and not a shorter value.
  for (std::size_t n = 0; n < valid.size(); ++n) {
    Bytes prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(wire::decode_input(prefix).has_value()) << "prefix of " << n << " bytes";
  }
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pos(0, valid.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20000; ++round) {
    Bytes b = valid;
    // One to four edits per round; two of them may land on the same byte.
    int edits = 1 + round % 4;
    for (int e = 0; e < edits; ++e) b[pos(rng)] = static_cast<std::uint8_t>(byte(rng));
    // pos yields at most size - 1, so this always shortens the buffer, possibly to nothing.
    if (round % 3 == 0) b.resize(pos(rng));
    auto r = wire::decode_input(b);
    // Some mutations still decode. Encoding the result walks the whole tree, so damaged contents
    // would be touched here; the outcome is not compared.
    if (r) (void)wire::encode_input(*r);
  }
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 1 to 64 bytes of pure noise, which mostly exercises the first few checks.
    Bytes b(1 + round % 64);
    for (auto& x : b) x = static_cast<std::uint8_t>(byte(rng));
    (void)wire::decode_input(b);
  }
}

// Streams as the lexer produces them (the shapes the compiler hands over)
// come back from the wire unchanged.
TEST(Wire, LexedSourceRoundTrips) {
  const char* sources[] = {
      "fn r#type<'a>(x: &'a [u8; 3]) -> Option<i64> { x.iter().map(|v| *v as i64 - 3i64).sum() }",
      "#[doc = \" a \\\"doc\\\"\"] struct S { a: ::std::vec::Vec<u8>, b: (), } impl S {}",
      "let s = r#\"raw \"text\"\"#; let b = b'\\n'; let f = 1.5e3f64; x >>= 2; a ..= b; #[vorn(rename = \"x\")]",
  };
  for (const char* source : sources) {
    auto lexed = rs::lexer::lex(source, rs::token::Span{2});
    ASSERT_TRUE(lexed.has_value()) << source;
    std::vector<rs::token::TokenStream> streams{*lexed};
    // The encoded buffer is a temporary that is gone after this statement, so the decoded tokens
    // must not refer to it.
    auto back = wire::decode_input(wire::encode_input(streams));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(dump((*back)[0]), dump(*lexed)) << source;
    EXPECT_EQ(rs::printer::to_string((*back)[0]), rs::printer::to_string(*lexed)) << source;
  }
}
