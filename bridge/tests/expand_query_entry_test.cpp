/*
 * Runs the expand_query entry on lexed source text and compares the printed tokens and their
 * spans, from the driver table through ordinary errors to a fatal condition. Expansion depends on
 * environment variables, so the tests that expand create a QueryEnv first to put those in a known
 * state. The last test goes through abi::expand and the wire format instead of calling the entry
 * directly.
 */
#include "bridge/src/entries/expand_query.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bridge/src/abi.hpp"
#include "bridge/src/wire.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "support/fatal.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

using rust_syntax::token::Span;
using rust_syntax::token::TokenStream;
using vorn_support::testing::ScopedEnv;

TokenStream run(std::string_view input) {
  // Every input token gets span 5, so an error placed at the input can be told from one at the
  // call site. The input must lex, since the result is dereferenced directly.
  const TokenStream streams[] = {*rust_syntax::lexer::lex(input, Span{5})};
  return vorn_macros::expand_query(streams);
}

// Offline mode with no database URL: queries are answered from cached files in the package, not
// from a server.
struct QueryEnv {
  ScopedEnv url{"DATABASE_URL", std::nullopt};
  ScopedEnv offline{"VORN_OFFLINE", "true"};
  ScopedEnv offline_dir{"VORN_OFFLINE_DIR", std::nullopt};
};

TEST(ExpandQueryEntry, DriverTable) {
  const auto drivers = vorn_macros::DRIVER_BINDINGS();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].db_name, "MySQL");
  ASSERT_EQ(drivers[0].url_schemes.size(), 2u);
  EXPECT_EQ(drivers[0].url_schemes[0], "mysql");
  EXPECT_EQ(drivers[0].url_schemes[1], "mariadb");
  EXPECT_NE(vorn_macros::find_entry(vorn_macros::entries(), "expand_query"), nullptr);
}

TEST(ExpandQueryEntry, ErrorsBecomeCompileErrors) {
  QueryEnv env;
  vorn_support::testing::TempPackage pkg;
  // A syntax error: at its span, nothing else.
  const TokenStream syntax = run("source = \"SELECT 1\", sorce = 1");
  EXPECT_EQ(rust_syntax::printer::to_string(syntax),
            ":: core :: compile_error ! { \"unexpected input key: sorce\" }");
  EXPECT_EQ(syntax[0].span(), Span{5});

  // A message-only error: `::std::compile_error!("...")` at the call site,
  // quotes and backslashes escaped as in any string literal.
  pkg.dir(".vorn");
  // The file is found by the hash of the SQL in its name. Its db_name decodes to Po\st"gre, the
  // message quotes that as "Po\\st\"gre", and turning the message into a string literal escapes it
  // once more.
  pkg.file(".vorn/query-" + vorn_macros_core::query::data::hash_string("SELECT 1") + ".json",
           R"({"db_name": "Po\\st\"gre", "query": "SELECT 1", "describe": {}, "hash": "h"})");
  const TokenStream message = run("source = \"SELECT 1\"");
  EXPECT_EQ(rust_syntax::printer::to_string(message),
            R"(:: std :: compile_error ! ( "found cached data for database \"Po\\\\st\\\"gre\" but no matching driver; the corresponding Cargo feature may need to be enabled" ))");
  for (const auto& t : message) EXPECT_EQ(t.span(), Span::call_site());
}

TEST(ExpandQueryEntry, FatalConditionsReachTheCompilerAsPanics) {
  QueryEnv env;
  ScopedEnv manifest("CARGO_MANIFEST_DIR", std::nullopt);
  const TokenStream streams[] = {*rust_syntax::lexer::lex("source = \"SELECT 1\"")};
  const auto input = vorn_bridge::wire::encode_input(streams);
  std::vector<std::uint8_t> output;
  // The call still succeeds: the fatal condition travels in the output buffer, not in the return
  // value.
  ASSERT_TRUE(vorn_bridge::abi::expand("expand_query", input, &vorn_macros::entries, output));
  EXPECT_EQ(output, vorn_bridge::wire::encode_fatal_output("`CARGO_MANIFEST_DIR` must be set: NotPresent"));
}

}  // namespace
