// Building a migrator-sized expansion with the quasi-quoter (template cache
// warm after the first iteration), and lexing a generated-code template.
#include <benchmark/benchmark.h>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/quote.hpp"

namespace {

using namespace rust_syntax::token;
using namespace rust_syntax::error;
using namespace rust_syntax::lexer;
using namespace rust_syntax::literal;
using namespace rust_syntax::printer;
using namespace rust_syntax::quote;

// The migration streams are built once, outside the timed loop, so an iteration measures only the
// outer quote that splices them in. The range argument sets how many there are: 10 or 200.
void BM_QuoteMigrator(benchmark::State& state) {
  std::vector<TokenStream> migrations;
  for (int i = 0; i < state.range(0); ++i) {
    migrations.push_back(quote(
        "::vorn::migrate::Migration { version: #version, description: "
        "::std::borrow::Cow::Borrowed(#description), sql: "
        "::std::borrow::Cow::Borrowed(#sql), no_tx: false, }",
        {{"version", lit_int(i, "i64")},
         {"description", lit_str("create table")},
         {"sql", lit_str("CREATE TABLE t (id INT PRIMARY KEY);\n")}}));
  }
  for (auto _ : state) {
    // The `#(#migrations),*` part repeats over the vector with a comma between elements and none
    // after the last, so ten migrations give nine commas.
    TokenStream out = quote(
        "::vorn::migrate::Migrator { migrations: ::std::borrow::Cow::Borrowed(&[#(#migrations),*]), "
        "..::vorn::migrate::Migrator::DEFAULT }",
        {{"migrations", migrations}});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_QuoteMigrator)->Arg(10)->Arg(200);

// Lexing and printing are timed together, so a change in either one moves the result.
void BM_LexAndPrint(benchmark::State& state) {
  const std::string_view src =
      "impl<'r> ::vorn::decode::Decode<'r, ::vorn::mysql::MySql> for Mood { fn decode(value: "
      "::vorn::mysql::MySqlValueRef<'r>) -> ::std::result::Result<Self, "
      "::vorn::error::BoxDynError> { let s = <&'r str as ::vorn::decode::Decode<'r, "
      "::vorn::mysql::MySql>>::decode(value)?; match s { \"happy\" => Ok(Mood::Happy), "
      "_ => Err(format!(\"invalid value {:?}\", s).into()) } } }";
  for (auto _ : state) {
    auto tokens = lex(src);
    // The lex result is dereferenced without a check, so an edit to the template has to keep it
    // lexable.
    benchmark::DoNotOptimize(to_string(*tokens));
  }
}
BENCHMARK(BM_LexAndPrint);

}  // namespace
