/*
 * Checks the digest helpers against fixed SHA-1, SHA-256 and SHA-384 vectors, and the UTF-8
 * helpers against tables of well-formed and ill-formed bytes. The one-shot digests are pinned
 * first, and the incremental test then takes them as its expected values. The last test ties the
 * string quoter to the lossy decoder, whose own output is pinned by an earlier table.
 */
#include "core/src/ext/digest.hpp"

#include <gtest/gtest.h>

#include "core/src/ext/utf8.hpp"
#include "rust-syntax/src/literal.hpp"

namespace {
using namespace vorn_core::ext;

TEST(Digest, KnownVectors) {
  EXPECT_EQ(digest::to_hex(digest::sha1(std::string_view("abc"))),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(digest::to_hex(digest::sha256(std::string_view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest::to_hex(digest::sha384(std::string_view("abc"))),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
            "8086072ba1e7cc2358baeca134c825a7");
  // A default string_view has a null data pointer, so this covers zero length with no buffer
  // behind it.
  EXPECT_EQ(digest::to_hex(digest::sha384(std::string_view())),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
            "274edebfe76f65fbd51ad2f14898b95b");
}

// Two digits a byte for every length, also those whose text outgrows a
// short string's room (the standard library hands the writer a larger size).
TEST(Digest, HexOfEveryShortLength) {
  std::string expected;
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string bytes(n, '\xab');
    // The comparison runs before the append, so `expected` holds exactly n pairs here: "" for n =
    // 0, "abab" for n = 2.
    EXPECT_EQ(digest::to_hex(std::string_view(bytes)), expected) << n << " bytes";
    expected += "ab";
  }
}

TEST(Digest, IncrementalMatchesOneShot) {
  // The empty part must leave the running state unchanged.
  const std::string_view parts[] = {"hello ", "", "wor", "ld"};
  const struct {
    digest::Algorithm algorithm;
    std::string one_shot;
  } cases[] = {
      {digest::Algorithm::Sha1, digest::to_hex(digest::sha1(std::string_view("hello world")))},
      {digest::Algorithm::Sha256, digest::to_hex(digest::sha256(std::string_view("hello world")))},
      {digest::Algorithm::Sha384, digest::to_hex(digest::sha384(std::string_view("hello world")))},
  };
  for (const auto& c : cases) {
    digest::Hasher h(c.algorithm);
    for (auto p : parts) h.update(p);
    const std::string d = h.finish();
    // finish() gives raw bytes, so its size is the digest size; the hex text is twice as long.
    EXPECT_EQ(d.size(), digest::digest_size(c.algorithm));
    EXPECT_EQ(digest::to_hex(d), c.one_shot);
  }
}

TEST(Digest, HexIsLowerCaseTwoDigitsPerByte) {
  // The length is explicit because the first byte is NUL: without it the view would be empty. 0x0f
  // shows that a leading zero digit is kept.
  EXPECT_EQ(digest::to_hex(std::string_view("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(digest::to_hex(std::string_view()), "");
}

TEST(Utf8, ValidityAndLossyDecoding) {
  // One U+FFFD (EF BF BD) stands for each longest run that could still begin a valid sequence. E2
  // 82 is such a start and gives one; in ED A0 80 the A0 cannot follow ED, so each of the three
  // bytes gives its own.
  const struct {
    std::string_view in;
    bool valid;
    std::string_view lossy;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong NUL
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},       // above U+10FFFF
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                        // truncated: one subpart
      {"\xE2\x82x", false, "\xEF\xBF\xBDx"},
      {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},
      // A lone continuation, a lead byte before ASCII, a truncated sequence at the end.
      {"\x01\x2b\x80\xe8\x20\x16\xe9\x80", false,
       "\x01+\xEF\xBF\xBD\xEF\xBF\xBD \x16\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::is_valid(c.in), c.valid) << utf8::debug_quote(c.in);
    EXPECT_EQ(utf8::lossy(c.in), c.lossy) << utf8::debug_quote(c.in);
  }
}

TEST(Utf8, DebugQuote) {
  // Control characters are escaped even when well-formed, as U+0085 shows, while a printable é
  // passes through. NUL has the short form \0, and its row needs an explicit length.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {"a'b", R"("a'b")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string_view("\0", 1), R"("\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"x\xFFy", "\"x\xEF\xBF\xBDy\""},
      {"\x01\x2b\x80\xe8\x20\x16\xe9\x80", "\"\\u{1}+\xEF\xBF\xBD\xEF\xBF\xBD \\u{16}\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::debug_quote(c.in), c.out);
}

// The toolkit's string quoter and the lossy decoding replace ill-formed
// UTF-8 by one rule: what a quoted string holds is the lossy text.
TEST(Utf8, QuotingReplacesIllFormedInputAsLossyDecodingDoes) {
  const std::string_view cases[] = {
      "\x01\x2b\x80\xe8\x20\x16\xe9\x80", "\xE2\x82", "\xF0\x9F\x98", "\xF0\x9F\x98x\xF0",
      "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFE\xFF", "ok\xE1\x80\xE1",
  };
  for (std::string_view in : cases) {
    // Equality here means both sides agree on how many replacement characters a bad run yields;
    // for E2 82 that is one.
    EXPECT_EQ(rust_syntax::literal::quote_str(in), rust_syntax::literal::quote_str(utf8::lossy(in)))
        << utf8::debug_quote(in);
  }
}

}  // namespace
