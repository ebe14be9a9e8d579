/*
 * Runs the migrate macro on hand-built tokens against a temporary package and checks what it
 * returns. A good path gives a Migrator expression, a bad one a compile_error invocation. Wrong
 * tokens and an unsupported kind of path are blamed on the token at fault where there is one,
 * while a directory that cannot be found is reported at the call site. The last two tests encode
 * the results of the entry's text and token functions and compare the bytes.
 */
#include "bridge/src/entries/migrate.hpp"

#include <gtest/gtest.h>

#include "support/testing/temp_dir.hpp"
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/src/entries/table.hpp"
#include "bridge/src/wire.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/printer.hpp"

namespace {
namespace fs = std::filesystem;
using rust_syntax::token::Group;
using rust_syntax::token::Ident;
using rust_syntax::token::Literal;
using rust_syntax::token::Span;
using rust_syntax::token::TokenStream;
using rust_syntax::token::TokenTree;

// A package with an empty migrations directory.
class Package : public vorn_support::testing::TempPackage {
 public:
  // Literals such as "./migrations" resolve against this package's root, so a test needs a live
  // Package even where it does not mention it again.
  Package() { dir("migrations"); }
};

TokenStream run(std::vector<TokenTree> input) {
  const TokenStream streams[] = {TokenStream(std::move(input))};
  return vorn_macros::migrate(streams);
}

// `text` is Rust source with its quotes and any prefix, not the string's value.
TokenTree lit(std::string text, std::uint32_t span) { return Literal{std::move(text), Span{span}}; }

// A parenthesised group whose whole span is `span`, its delimiters span + 1
// and span + 2.
TokenTree paren(std::vector<TokenTree> inner, std::uint32_t span) {
  // Three different spans show which part of the group an error blames: paren(..., 2) has 2 as a
  // whole, 3 on the opening and 4 on the closing delimiter.
  rust_syntax::token::Group g(rust_syntax::token::Delimiter::Parenthesis, TokenStream(std::move(inner)),
                       Span{span});
  g.span_open = Span{span + 1};
  g.span_close = Span{span + 2};
  return g;
}

// The message of `::core::compile_error! { "..." }` output, checking its form.
std::string core_compile_error_message(const TokenStream& out) {
  // Eight trees: two colons, core, two colons, compile_error, the `!` and the group, which counts
  // as one however much it holds.
  EXPECT_EQ(out.size(), 8u) << rust_syntax::printer::to_string(out);
  if (out.size() != 8) return {};
  EXPECT_EQ(rust_syntax::printer::to_string(TokenStream(std::vector<TokenTree>(out.begin(), out.end() - 1))),
            ":: core :: compile_error !");
  const auto* group = out[7].group();
  if (group == nullptr || group->contents().size() != 1 || !group->contents()[0].literal()) {
    ADD_FAILURE() << rust_syntax::printer::to_string(out);
    return {};
  }
  // Undoes the quoting and escapes, so callers compare the plain message.
  return rust_syntax::literal::string_value(*group->contents()[0].literal()).value();
}

TEST(MigrateEntry, IsInTheTable) {
  const auto* entry = vorn_macros::find_entry(vorn_macros::entries(), "migrate");
  ASSERT_NE(entry, nullptr);
  // run() calls migrate directly, so this check is what ties the tests that use it to the table.
  EXPECT_EQ(entry->run, &vorn_macros::migrate);
}

TEST(MigrateEntry, AcceptsNormalAndRawLiterals) {
  Package pkg;
  // An empty directory still gives a whole Migrator: an empty borrowed list, with the remaining
  // fields taken from DEFAULT.
  const std::string empty_migrator =
      ":: vorn :: migrate :: Migrator { migrations : :: std :: borrow :: Cow :: Borrowed ( & [] "
      ") , ..:: vorn :: migrate :: Migrator :: DEFAULT }";
  // The last spelling has `\x61` for `a`, so it finds the directory only if escapes are decoded
  // before the path is used.
  for (const char* text : {R"("./migrations")", R"(r"./migrations")", R"(r#"./migrations"#)",
                           R"("./migr\x61tions")"}) {
    EXPECT_EQ(rust_syntax::printer::to_string(run({lit(text, 2)})), empty_migrator) << text;
  }
  // Through a macro_rules fragment: the literal inside a None group, or
  // followed by an empty one.
  const TokenTree none_with_lit = Group(rust_syntax::token::Delimiter::None,
                                        TokenStream({lit(R"("./migrations")", 3)}), Span{2});
  const TokenTree empty_none = Group(rust_syntax::token::Delimiter::None, TokenStream(), Span{5});
  EXPECT_EQ(rust_syntax::printer::to_string(run({none_with_lit})), empty_migrator);
  EXPECT_EQ(rust_syntax::printer::to_string(run({lit(R"("./migrations")", 2), empty_none})), empty_migrator);
}

// The blamed span belongs to the first token that does not fit. A second literal at 3 is blamed
// itself; parentheses in place of the literal are blamed at their opening delimiter (2 + 1 = 3),
// but parentheses after it at their whole span, 4. With no input there is no token, so the call
// site is blamed.
TEST(MigrateEntry, InputThatIsNotOneStringLiteral) {
  Package pkg;
  const struct {
    const char* name;
    std::vector<TokenTree> input;
    Span blamed;
    const char* message;
  } cases[] = {
      {"nothing", {}, Span::call_site(), "unexpected end of input, expected string literal"},
      {"identifier", {Ident{"migrations", false, Span{2}}}, Span{2}, "expected string literal"},
      {"two literals",
       {lit(R"("./migrations")", 2), lit(R"("./other")", 3)},
       Span{3},
       "unexpected token"},
      {"byte string", {lit(R"(b"./migrations")", 2)}, Span{2}, "expected string literal"},
      {"raw byte string", {lit(R"(br"./migrations")", 2)}, Span{2}, "expected string literal"},
      {"C string", {lit(R"(c"./migrations")", 2)}, Span{2}, "expected string literal"},
      {"character", {lit("'m'", 2)}, Span{2}, "expected string literal"},
      {"integer", {lit("5", 2)}, Span{2}, "expected string literal"},
      {"string with a suffix", {lit(R"("./migrations"x)", 2)}, Span{2},
       "unexpected suffix `x` on string literal"},
      {"parenthesised literal", {paren({lit(R"("./migrations")", 5)}, 2)}, Span{3},
       "expected string literal"},
      {"group after the literal", {lit(R"("./migrations")", 2), paren({lit("1", 7)}, 4)}, Span{4},
       "unexpected token"},
  };
  for (const auto& c : cases) {
    const TokenStream out = run(c.input);
    EXPECT_EQ(core_compile_error_message(out), c.message) << c.name;
    ASSERT_EQ(out.size(), 8u) << c.name;
    // The error covers the blamed token: its start and end spans are both it.
    EXPECT_EQ(out[0].span(), c.blamed) << c.name;
    EXPECT_EQ(out[7].span(), c.blamed) << c.name;
  }
}

TEST(MigrateEntry, ResolverErrorsAtTheLiteral) {
  Package pkg;
  // Without the leading `./` the name is refused although the directory exists, and the error sits
  // on the literal's span.
  const TokenStream out = run({lit(R"("migrations")", 4)});
  EXPECT_EQ(core_compile_error_message(out),
            "paths relative to the current file's directory are not currently supported");
  EXPECT_EQ(out[0].span(), Span{4});
}

TEST(MigrateEntry, OtherErrorsAtTheCallSite) {
  Package pkg;
  const TokenStream out = run({lit(R"("./no-such-dir")", 4)});
  // The literal is appended to the root as written, which leaves `/./` in the path.
  const std::string message = "error canonicalizing migration directory " + pkg.root().string() +
                              "/./no-such-dir: No such file or directory (os error 2)";
  EXPECT_EQ(rust_syntax::printer::to_string(out),
            ":: std :: compile_error ! ( " + rust_syntax::literal::quote_str(message) + " )");
  // Unlike the errors above, none of the top-level trees carries the literal's span, 4.
  for (const auto& tree : out) EXPECT_EQ(tree.span(), Span::call_site());
}

}  // namespace

// The migrator's text is exactly what the output writer makes of its tokens,
// over the shapes a directory can give it; where text cannot hold the
// migrator (a negative version, an error to report at its span) the entry
// gives none and the tokens go out as before.
TEST(MigrateEntry, TextIsWhatTheWriterMakesOfTheTokens) {
  const auto* entry = vorn_macros::find_entry(vorn_macros::entries(), "migrate");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->text, nullptr);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name below migrations/, contents
    bool text;
  };
  // In "kinds and order" the files are created out of order, and 10 sorts before 2 as text but
  // after it as a number, so text and tokens agree only if both order the files alike.
  // 9223372036854775807 is the largest signed 64-bit value.
  const std::vector<Case> cases = {
      {"empty", {}, true},
      {"one", {{"1_init.sql", "CREATE TABLE t (id INT);"}}, true},
      {"kinds and order",
       {{"3_c.sql", "SELECT 3;"}, {"2_b.up.sql", "SELECT 2;"}, {"2_b.down.sql", "SELECT -2;"}, {"10_j.sql", ""}},
       true},
      {"no transaction", {{"1_a.sql", "-- no-transaction\nCREATE INDEX i ON t (c);"}}, true},
      {"escaped descriptions",
       {{"1_it's \"quoted\" \\ here.sql", "SELECT 1;"}, {"2_tab\there.sql", "SELECT 2;"},
        {"3_na\xc3\xafve.sql", "SELECT 3;"}},
       true},
      {"version zero and the largest", {{"0_zero.sql", ""}, {"9223372036854775807_max.sql", ""}}, true},
      {"a negative version", {{"-1_before.sql", ""}, {"1_after.sql", ""}}, false},
      {"missing directory", {}, false},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so files of one case cannot appear in the next.
    Package pkg;
    std::string dir = "./migrations";
    if (std::string_view(c.name) == "missing directory") dir = "./nowhere";
    for (const auto& [name, contents] : c.files) pkg.file("migrations/" + name, contents);
    const TokenStream streams[] = {TokenStream({lit("\"" + dir + "\"", 2)})};
    const std::optional<std::string> text = entry->text(std::span<const TokenStream>(streams));
    EXPECT_EQ(text.has_value(), c.text) << c.name;
    if (!text) continue;
    // encode_text_output writes one TEXT record, so the bytes are equal only if the tokens form a
    // single unbroken call-site run with the same spacing.
    EXPECT_EQ(vorn_bridge::wire::encode_text_output(*text), vorn_bridge::wire::encode_tokens_output(entry->run(std::span<const TokenStream>(streams))))
        << c.name << "\n" << *text;
  }
}

// A file reached through a link is included by its canonical path (resolved
// in full), as in the tokens.
TEST(MigrateEntry, TextOfALinkedFileIsWhatTheWriterMakesOfTheTokens) {
  Package pkg;
  pkg.file("elsewhere.sql", "SELECT 1;");
  // The target lies outside migrations/, so its path can get into the text only by following the
  // link.
  pkg.symlink("migrations/1_linked.sql", pkg.root() / "elsewhere.sql");
  pkg.file("migrations/2_plain.sql", "SELECT 2;");
  const auto* entry = vorn_macros::find_entry(vorn_macros::entries(), "migrate");
  const TokenStream streams[] = {TokenStream({lit(R"("./migrations")", 2)})};
  const std::optional<std::string> text = entry->text(std::span<const TokenStream>(streams));
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find((pkg.root() / "elsewhere.sql").string()), std::string::npos) << *text;
  EXPECT_EQ(vorn_bridge::wire::encode_text_output(*text), vorn_bridge::wire::encode_tokens_output(entry->run(std::span<const TokenStream>(streams))));
}
