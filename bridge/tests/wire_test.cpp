/*
 * Checks the byte format in both directions. Input buffers are encoded, decoded and compared
 * through dump, which renders a stream with its spans as one string; malformed buffers must come
 * back as errors, and randomly changed ones as a value or an error. Output buffers are looked at
 * twice: records walks the bytes to show which tokens went out as text and which one by one, then
 * decode_tokens_output and dump show whether the same tokens return. The helpers lexed, puncts,
 * braced and concat build the streams for those cases, with span 0 as the call site.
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

// Lowest byte first: 1 becomes 1, 0, 0, 0.
void put_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A structural rendering that includes every field the format carries, so a
// round trip can be compared as one string.
std::string dump(const rs::token::TokenStream& s);

// Tries the kinds in turn; what is not a group, identifier or punct is a literal, so the last
// pointer is used without a test. The raw identifier `type` at span 7 gives `Rtype@7`, a joint
// colon at span 8 gives `P:j@8`, and a group lists its whole, opening and closing spans before its
// contents.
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
  const auto* l = t.literal();
  return "L" + l->text + "@" + std::to_string(l->span.id);
}

// Calls dump_tree and is called by it for a group's contents, so nested groups show up as nested
// braces.
std::string dump(const rs::token::TokenStream& s) {
  std::string out;
  for (const auto& t : s) out += dump_tree(t) + " ";
  return out;
}

// Covers the four token kinds, both spacings and an empty group inside another. The span numbers
// are all different, so a decoder that mixed up two fields or two tokens would change the dump.
rs::token::TokenStream sample() {
  rs::token::TokenStream inner;
  inner.push(rs::token::Ident{"type", true, rs::token::Span{7}});
  inner.push(rs::token::Punct{':', rs::token::Spacing::Joint, rs::token::Span{8}});
  inner.push(rs::token::Punct{':', rs::token::Spacing::Alone, rs::token::Span{9}});
  inner.push(rs::token::Literal{"\"a \\\"q\\\" \\n\"", rs::token::Span{10}});
  rs::token::Group deep(rs::token::Delimiter::Bracket, rs::token::TokenStream{}, rs::token::Span{11});
  // A group built with one span uses it for both delimiters as well, so separate delimiter spans
  // have to be set afterwards.
  deep.span_open = rs::token::Span{12};
  deep.span_close = rs::token::Span{13};
  inner.push(deep);

  rs::token::Group g(rs::token::Delimiter::Brace, inner, rs::token::Span{3});
  g.span_open = rs::token::Span{4};
  g.span_close = rs::token::Span{5};

  rs::token::TokenStream s;
  s.push(rs::token::Ident{"fn", false, rs::token::Span{2}});
  s.push(g);
  // The largest span id that four bytes can hold, on a literal that includes its minus sign.
  s.push(rs::token::Literal{"-3i64", rs::token::Span{0xFFFFFFFFu}});
  // A joint quote followed by an identifier is how a lifetime such as `'a` appears among the
  // tokens.
  s.push(rs::token::Punct{'\'', rs::token::Spacing::Joint, rs::token::Span{1}});
  s.push(rs::token::Ident{"a", false, rs::token::Span{0}});
  s.push(rs::token::Group(rs::token::Delimiter::None, rs::token::TokenStream{}, rs::token::Span{6}));
  s.push(rs::token::Ident{"ünïcode", false, rs::token::Span{14}});
  return s;
}

}  // namespace

// The second stream is empty but still counted, and must come back as a stream of its own and not
// be dropped.
TEST(Wire, InputRoundTripKeepsEveryField) {
  std::vector<rs::token::TokenStream> streams{sample(), rs::token::TokenStream{}};
  auto bytes = wire::encode_input(streams);
  auto back = wire::decode_input(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(dump((*back)[0]), dump(streams[0]));
  EXPECT_TRUE((*back)[1].empty());
}

// The identifier `a` is the one token here with span 0. It must return with that span whichever
// form it was written in, and the others with the spans they carry.
TEST(Wire, OutputRoundTrip) {
  auto bytes = wire::encode_tokens_output(sample());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes[0], wire::status_tokens);
  auto back = wire::decode_tokens_output(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(dump(*back), dump(sample()));
}

// Pins the layout itself, which a round trip cannot do: an encoder and a decoder that changed
// together would still agree. Identifiers carry tag, span, raw flag, length and name; puncts tag,
// span, character and joint flag; groups tag, delimiter, three spans, contents and an end tag;
// literals tag, span, length and text. The same 0xFF that closes the group's contents also closes
// the stream.
TEST(Wire, ExactBytesOfSmallInput) {
  rs::token::TokenStream s;
  s.push(rs::token::Ident{"ab", true, rs::token::Span{2}});
  s.push(rs::token::Punct{'+', rs::token::Spacing::Joint, rs::token::Span{3}});
  s.push(rs::token::Group(rs::token::Delimiter::Parenthesis, rs::token::TokenStream{}, rs::token::Span{4}));
  s.push(rs::token::Literal{"1", rs::token::Span{5}});
  std::vector<rs::token::TokenStream> streams{s};
  Bytes expected = {1, 0, 0, 0,                                      // stream count
                    1, 2, 0, 0, 0, 1, 2, 0, 0, 0, 'a', 'b',          // r#ab
                    2, 3, 0, 0, 0, '+', 1,                           // + joint
                    0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0xFF,  // ()
                    3, 5, 0, 0, 0, 1, 0, 0, 0, '1',                  // 1
                    0xFF};
  EXPECT_EQ(wire::encode_input(streams), expected);
}

// The length, 4, counts the message bytes only, and no terminator follows them.
TEST(Wire, FatalOutputCarriesMessage) {
  auto bytes = wire::encode_fatal_output("boom");
  Bytes expected = {1, 4, 0, 0, 0, 'b', 'o', 'o', 'm'};
  EXPECT_EQ(bytes, expected);
}

TEST(Wire, NestingUpToTheLimitIsAccepted) {
  Bytes b;
  put_u32(b, 1);
  for (std::size_t i = 0; i < wire::max_group_depth; ++i) {
    b.push_back(wire::tag_group);
    b.push_back(0);
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, 0);
  }
  // One end tag more than there are groups, hence `<=`: 512 groups need 512, and the stream around
  // them needs the last.
  for (std::size_t i = 0; i <= wire::max_group_depth; ++i) b.push_back(wire::tag_end);
  EXPECT_TRUE(wire::decode_input(b).has_value());
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
  const char* message_part;
};

// GoogleTest finds this by argument type and uses it to print the parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class WireMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(WireMalformed, IsAnErrorValue) {
  auto r = wire::decode_input(GetParam().bytes);
  ASSERT_FALSE(r.has_value());
  // Looks for a part only, because the message also tells the byte offset.
  EXPECT_NE(r.error().message.find(GetParam().message_part), std::string::npos)
      << r.error().message;
}

namespace {

// One group past the limit, with an end tag for each of the 513 groups and for the stream. The
// buffer is otherwise well formed, so depth is the only thing left to refuse.
Bytes too_deep() {
  Bytes b;
  put_u32(b, 1);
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
  // No end tags follow: the decoder has to give up at the 513th group header, long before it
  // reaches the end of these 14 million bytes.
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

// The lengths are little-endian, so FF FF FF 7F claims 2147483647 bytes of name where two bytes
// are left, and `huge_count` claims 4294967295 streams with one byte left. In `missing_end` the
// identifier is whole and the stream's end tag is absent, so the error is about the next tag. In
// `unclosed_group` the single 0xFF closes the group, which leaves the stream open in the same way.
// `trailing` is one empty stream followed by a byte that belongs to nothing.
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
  for (std::size_t n = 0; n < valid.size(); ++n) {
    Bytes prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
    // A shorter prefix lacks at least the last stream's end tag, so here an error is required and
    // not merely allowed.
    EXPECT_FALSE(wire::decode_input(prefix).has_value()) << "prefix of " << n << " bytes";
  }
  // The fixed seed lets a failing run be repeated with the same edits.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pos(0, valid.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 20000; ++round) {
    Bytes b = valid;
    // One to four bytes change per round. An edit may write the value that was already there, so a
    // round can leave the buffer valid.
    int edits = 1 + round % 4;
    for (int e = 0; e < edits; ++e) b[pos(rng)] = static_cast<std::uint8_t>(byte(rng));
    // In every third round the buffer is also cut, to a length from 0 up to one less than the full
    // size.
    if (round % 3 == 0) b.resize(pos(rng));
    auto r = wire::decode_input(b);
    // A changed buffer may still decode, for instance when only a span byte was hit. The result is
    // then encoded again, so that the encoder also meets streams nobody built by hand.
    if (r) (void)wire::encode_input(*r);
  }
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 1 to 64. Nothing is expected of the result, because random bytes may happen
    // to be valid.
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
    // All tokens get span 2, so what differs between them is kind, text, spacing and nesting.
    auto lexed = rs::lexer::lex(source, rs::token::Span{2});
    ASSERT_TRUE(lexed.has_value()) << source;
    std::vector<rs::token::TokenStream> streams{*lexed};
    auto back = wire::decode_input(wire::encode_input(streams));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(dump((*back)[0]), dump(*lexed)) << source;
    // The dump already compares the fields; this also checks that the stream prints as the same
    // source.
    EXPECT_EQ(rs::printer::to_string((*back)[0]), rs::printer::to_string(*lexed)) << source;
  }
}

namespace {

// The records of an output buffer, one word each: T"text" for a text run,
// G<delimiter>@span{...}, I/R name@span, P char j|a @span, L text@span. Reads
// only well-formed buffers (the decoder's tests cover the others).
std::string records(const Bytes& b, std::size_t& pos) {
  auto u32 = [&] {
    // The top byte is made unsigned before the shift by 24, which would otherwise reach an int's
    // sign bit.
    std::uint32_t v = b[pos] | b[pos + 1] << 8 | b[pos + 2] << 16 | std::uint32_t{b[pos + 3]} << 24;
    pos += 4;
    return v;
  };
  // Reads a length and then that many bytes. It moves the shared position twice, so a caller must
  // have read the fields before the text already.
  auto text = [&] {
    std::uint32_t n = u32();
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    return s;
  };
  std::string out;
  for (;;) {
    // `pos` is shared with the recursive calls: a call for a group's contents returns just past
    // that group's end tag, and this loop goes on from there.
    const std::uint8_t tag = b[pos++];
    if (tag == wire::tag_end) return out;
    if (!out.empty()) out += ' ';
    if (tag == wire::tag_text) {
      out += "T\"" + text() + "\"";
    } else if (tag == wire::tag_group) {
      const int delim = b[pos++];
      const std::uint32_t span = u32();
      // Skips the opening and closing spans, four bytes each; the expected strings show only the
      // group's whole span.
      pos += 8;
      out += "G" + std::to_string(delim) + "@" + std::to_string(span) + "{" + records(b, pos) + "}";
    } else if (tag == wire::tag_ident) {
      const std::uint32_t span = u32();
      const bool raw = b[pos++] == 1;
      out += (raw ? "R" : "I") + text() + "@" + std::to_string(span);
    } else if (tag == wire::tag_punct) {
      const std::uint32_t span = u32();
      // Read in a statement of its own, so that the character is taken before the spacing byte
      // that the next line reads.
      const char ch = static_cast<char>(b[pos++]);
      out += std::string("P") + ch + (b[pos++] == 1 ? "j" : "a") + "@" + std::to_string(span);
    } else {
      const std::uint32_t span = u32();
      out += "L" + text() + "@" + std::to_string(span);
    }
  }
}

// Span 0 is the call site, so tokens made without a span may go out as text, while a span such as
// 7 marks them as user input. Source that does not lex fails the test and gives an empty stream.
rs::token::TokenStream lexed(const char* source, std::uint32_t span = 0) {
  auto ts = rs::lexer::lex(source, rs::token::Span{span});
  EXPECT_TRUE(ts.has_value()) << source;
  return ts ? *ts : rs::token::TokenStream{};
}

// Joins the parts without changing them: a joint punct at the end of one part stays joint,
// whatever the next part begins with.
rs::token::TokenStream concat(std::initializer_list<rs::token::TokenStream> parts) {
  rs::token::TokenStream out;
  for (const auto& p : parts) out.extend(p);
  return out;
}

rs::token::TokenStream braced(rs::token::TokenStream inner, std::uint32_t span = 0) {
  rs::token::TokenStream out;
  out.push(rs::token::Group(rs::token::Delimiter::Brace, std::move(inner), rs::token::Span{span}));
  return out;
}

struct OutputCase {
  const char* name;
  rs::token::TokenStream stream;
  const char* records;
  // Whether the tokens decode back as they were (a joint `/` before `/` or
  // `*` cannot: glued, they would start a comment).
  bool same_back = true;
};

// Gives all the characters the same spacing, the last one too. That is something the lexer would
// not do: it reads `::` as a joint colon and then one that is alone.
rs::token::TokenStream puncts(std::string_view chars, rs::token::Spacing spacing) {
  rs::token::TokenStream s;
  for (char c : chars) s.push(rs::token::Punct{c, spacing, rs::token::Span{0}});
  return s;
}

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class WireOutput : public ::testing::TestWithParam<OutputCase> {};

}  // namespace

// Which tokens an expansion hands over as text and which one by one: text
// only for call-site tokens that the compiler lexes back as exactly
// themselves, and the stream decodes back to the same tokens.
TEST_P(WireOutput, RunsOfCallSiteTokensAreText) {
  const auto& c = GetParam();
  const Bytes bytes = wire::encode_tokens_output(c.stream);
  ASSERT_EQ(bytes[0], wire::status_tokens);
  // Starts behind the status byte. records stops at the stream's end tag, so the position check
  // below shows that nothing follows it.
  std::size_t pos = 1;
  EXPECT_EQ(records(bytes, pos), c.records);
  EXPECT_EQ(pos, bytes.size());
  auto back = wire::decode_tokens_output(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  // Besides the slashes, the cases that do not come back have a joint punct before a brace, before
  // an identifier or at the end of the stream, where the lexer makes it alone. Decoding must
  // succeed for them all the same.
  if (c.same_back) {
    EXPECT_EQ(dump(*back), dump(c.stream));
  }
}

// In a text run a space follows each token except a joint punct and an opening delimiter, so `a:
// &'a [u8; 3]` becomes `a : & 'a [u8 ; 3 ] `. A joint `/` before `/` or `*` gets a space all the
// same. Joint puncts right before a token or group that is a record of its own leave the text and
// become records too: last in a text, they would lex back as alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireOutput,
    ::testing::Values(
        OutputCase{"all_call_site", lexed("impl X for r#type { fn f(a: &'a [u8; 3]) -> &str { \"q\\\"\" } }"),
                   "T\"impl X for r#type {fn f (a : & 'a [u8 ; 3 ] ) -> & str {\"q\\\"\" } } \""},
        OutputCase{"empty", rs::token::TokenStream{}, ""},
        // An input span splits the run; the group holding it is built, its
        // other contents are text again.
        OutputCase{"spanned_token_in_group",
                   concat({lexed("fn f()"),
                           braced(concat({lexed("let mut x ="), lexed("user", 7), lexed("; x + 1")}))}),
                   "T\"fn f () \" G1@0{T\"let mut x = \" Iuser@7 T\"; x + 1 \"}"},
        OutputCase{"spanned_group", concat({lexed("a b c d"), braced(lexed("b c d e"), 9)}),
                   "T\"a b c d \" G1@9{T\"b c d e \"}"},
        OutputCase{"joint_punct_before_spanned_token",
                   concat({lexed("x y z w"), puncts("::", rs::token::Spacing::Joint), lexed("y", 4)}),
                   "T\"x y z w \" P:j@0 P:j@0 Iy@4"},
        // The same joint puncts first in the stream: no run at all; before a
        // group that is built, and before one that is text.
        OutputCase{"joint_puncts_first_before_spanned_token",
                   concat({puncts("::", rs::token::Spacing::Joint), lexed("y", 4), lexed("z z z z")}),
                   "P:j@0 P:j@0 Iy@4 T\"z z z z \""},
        OutputCase{"joint_punct_before_spanned_group",
                   concat({lexed("x x x x"), puncts("#", rs::token::Spacing::Joint), braced(lexed("b b b b"), 9)}),
                   "T\"x x x x \" P#j@0 G1@9{T\"b b b b \"}"},
        OutputCase{"joint_punct_before_group_of_text",
                   concat({lexed("x"), puncts("#", rs::token::Spacing::Joint), braced(lexed("b")), lexed("c", 5)}),
                   "T\"x #{b } \" Ic@5", false},
        // `'` lexes only as a lifetime's start.
        OutputCase{"quote_before_spanned_lifetime_name",
                   concat({lexed("x & y &"), puncts("'", rs::token::Spacing::Joint), lexed("a", 3)}),
                   "T\"x & y & \" P'j@0 Ia@3"},
        OutputCase{"lone_quote", [] {
                     // Built by hand, since a quote with no name after it is not Rust source and
                     // could not be lexed.
                     rs::token::TokenStream s;
                     s.push(rs::token::Punct{'\'', rs::token::Spacing::Alone, rs::token::Span{0}});
                     return s;
                   }(),
                   "P'a@0"},
        OutputCase{"literals_that_are_not_plain", lexed("1.5 b\"x\" 'c' r\"raw\" 7u8 \"s\""),
                   "L1.5@0 Lb\"x\"@0 L'c'@0 Lr\"raw\"@0 T\"7u8 \"s\" \""},
        // A string literal is text when no quote inside it is unescaped
        // (one after a backslash is escaped, a backslash last escapes the
        // closing quote).
        OutputCase{"string_literals_and_escapes", [] {
                     // In order: the inner quote is escaped, so text; the backslash escapes the
                     // closing quote, so a record; the inner quote is bare, so a record; the two
                     // backslashes pair up and leave the closing quote intact, so text; an empty
                     // string, also text.
                     rs::token::TokenStream s;
                     for (const char* text : {R"("a\"b")", R"("x\")", R"("a"b")", R"("\\")", R"("")"}) {
                       s.push(rs::token::Literal{text, rs::token::Span{0}});
                     }
                     return s;
                   }(),
                   R"(T""a\"b" " L"x\"@0 L"a"b"@0 T""\\" "" ")"},
        OutputCase{"negative_literal", [] {
                     // The lexer would read `-3i64` as a minus and a literal, two tokens, so a
                     // literal that holds its own sign cannot be text.
                     rs::token::TokenStream s = lexed("let mut x =");
                     s.push(rs::token::Literal{"-3i64", rs::token::Span{0}});
                     return s;
                   }(),
                   "T\"let mut x = \" L-3i64@0"},
        OutputCase{"identifiers_built_one_by_one", [] {
                     // The name with characters outside ASCII goes out as a record and the plain
                     // ones after it as text. `r#self` is not allowed in Rust source, so a raw
                     // `self` can only be a record.
                     rs::token::TokenStream s = lexed("ünï a b c d");
                     s.push(rs::token::Ident{"self", true, rs::token::Span{0}});
                     return s;
                   }(),
                   "Iünï@0 T\"a b c d \" Rself@0"},
        OutputCase{"slash_before_slash_or_star",
                   concat({puncts("//*", rs::token::Spacing::Joint), puncts("=", rs::token::Spacing::Alone)}),
                   "T\"/ / *= \"", false},
        OutputCase{"invisible_group", [] {
                     // A group without delimiters has no spelling in source, so it is a record
                     // (delimiter 3) even at the call site, and its contents form a text run of
                     // their own.
                     rs::token::TokenStream s = lexed("a b c d");
                     s.push(rs::token::Group(rs::token::Delimiter::None, lexed("b + c + d"), rs::token::Span{0}));
                     return s;
                   }(),
                   "T\"a b c d \" G3@0{T\"b + c + d \"}"},
        // Runs of at most three identifiers and puncts are records (with the
        // spacing the lexer would give them), unless the lexer would read
        // their text otherwise: a lifetime, a punct glued to an identifier
        // (which then lexes back alone, as the compiler shows it).
        OutputCase{"short_runs_as_records",
                   concat({lexed("a", 5), lexed("::"), lexed("b", 6), lexed("as"), lexed("T", 7), lexed("x y z"),
                           lexed("c", 8), lexed("x y z w")}),
                   "Ia@5 P:j@0 P:a@0 Ib@6 Ias@0 IT@7 Ix@0 Iy@0 Iz@0 Ic@8 T\"x y z w \""},
        OutputCase{"short_run_last_joint_punct_alone", concat({lexed("a", 5), puncts(":", rs::token::Spacing::Joint)}),
                   "Ia@5 P:a@0", false},
        OutputCase{"short_runs_the_lexer_reads_otherwise",
                   concat({lexed("a", 5), puncts("=", rs::token::Spacing::Joint), lexed("x"), lexed("b", 6),
                           lexed("'r"), lexed("c", 7), lexed("f()"), lexed("d", 8), lexed("1"), lexed("e", 9)}),
                   "Ia@5 T\"=x \" Ib@6 T\"'r \" Ic@7 T\"f () \" Id@8 T\"1 \" Ie@9", false},
        OutputCase{"span_id_outside_the_table", lexed("q", 0xFFFFFFFFu), "Iq@4294967295"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// What the Rust side refuses in an output buffer, the decoder used by the
// tests and fuzz targets refuses too; a text run is no input record.
TEST(Wire, MalformedTextRuns) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message_part;
  };
  // `unbalanced` has a correct length, 3, for the text `a (`, so it is the lexer that refuses it.
  // `past_the_end` claims 9 bytes where two are left.
  const Case cases[] = {
      {"empty_run", {0, 4, 0, 0, 0, 0, 0xFF}, "empty text run"},
      {"unbalanced", {0, 4, 3, 0, 0, 0, 'a', ' ', '(', 0xFF}, "text run does not lex"},
      {"past_the_end", {0, 4, 9, 0, 0, 0, 'a', 0xFF}, "exceeds"},
  };
  for (const auto& c : cases) {
    auto r = wire::decode_tokens_output(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << c.name << ": " << r.error().message;
  }
  // The record is complete, with length 1, the text `a` and an end tag, so the tag alone is what
  // the input decoder objects to.
  auto input = wire::decode_input(Bytes{1, 0, 0, 0, 4, 1, 0, 0, 0, 'a', 0xFF});
  ASSERT_FALSE(input.has_value());
  EXPECT_NE(input.error().message.find("bad token tag 4"), std::string::npos) << input.error().message;
}
