// Parsing the query macro's input: a typical call (an inline statement,
// a handful of argument expressions with casts and method chains, a record
// type), and an argument list of growing length.
#include <benchmark/benchmark.h>

#include <string>

#include "macros-core/src/query/input.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/lexer.hpp"

namespace {

using namespace rust_syntax;

void BM_QueryInputTypical(benchmark::State& state) {
  const token::TokenStream tokens =
      lexer::lex(R"(source = "SELECT id, name FROM users WHERE id = ? AND name LIKE ? LIMIT ?",
                    args = [user.id, &format!("{}%", prefix), limit as i64, opts.get::<u32>("n")?],
                    record = Vec<(i64, ::std::option::Option<String>)>)")
          .value();
  for (auto _ : state) {
    parse::ParseStream input(tokens);
    auto r = vorn_macros_core::query::input::parse_query_macro_input(input);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_QueryInputTypical);

void BM_ParseArgsArray(benchmark::State& state) {
  std::string src = "[";
  for (int i = 0; i < state.range(0); ++i) src += "a.b(c, |x| x + 1)?.d[i] as Option<Vec<u8>>, ";
  src += "]";
  const token::TokenStream tokens = lexer::lex(src).value();
  for (auto _ : state) {
    parse::ParseStream input(tokens);
    auto r = expr::parse_expr_array(input);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseArgsArray)->Arg(10)->Arg(1000);

}  // namespace
