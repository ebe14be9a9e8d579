// One `#[vorn::test]` call through the bridge entry: parsing a function item
// and the attribute's arguments, and producing the advanced form with three
// fixture groups (migrations off, so no file is read).
#include <benchmark/benchmark.h>

#include "bridge/src/entries/test.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"

namespace {

void BM_TestAttributeAdvanced(benchmark::State& state) {
  const rust_syntax::token::TokenStream streams[] = {
      rust_syntax::lexer::lex(R"(migrations = false, fixtures("users", "posts"),
                                 fixtures(path = "../shared", scripts("seed", "more.sql")),
                                 fixtures("../x/a.sql"))")
          .value(),
      rust_syntax::lexer::lex(R"(
          /// Accounts can be renamed.
          #[allow(unused)]
          async fn renames_an_account(pool: Pool, mut conn: Conn, (a, b): (u8, u8),) -> Result<(), Error> {
              let account = Account::create(&pool, "ada").await?;
              conn.rename(account.id, "grace").await?;
              assert_eq!(Account::find(&pool, account.id).await?.name, "grace");
              Ok(())
          }
      )")
          .value(),
  };
  const auto first = vorn_macros::test(streams);
  if (rust_syntax::printer::to_string(first).find("compile_error") != std::string::npos) {
    state.SkipWithError("the expansion failed");
    return;
  }
  for (auto _ : state) {
    auto out = vorn_macros::test(streams);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TestAttributeAdvanced);

}  // namespace
