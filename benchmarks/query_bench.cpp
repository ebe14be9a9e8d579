// One offline `expand_query!` expansion of a typical statement (two
// arguments, four result columns) through the bridge entry: parsing the
// input, the metadata and cache-file lookup, binding and row mapping.
//   Cached:     the cache file already parsed (every call after a package's
//               first use of the statement).
//   FirstRead:  the file read and parsed again each time (the first use).
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/src/entries/expand_query.hpp"
#include "macros-core/src/query/data.hpp"
#include "mysql/src/database.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

using vorn_support::testing::ScopedEnv;
using Data = vorn_macros_core::query::data::QueryData<vorn_mysql::database::MySql>;

constexpr const char* SQL = "SELECT id, name, email, created_at FROM users WHERE id = ? AND status = ?";

// A package whose .vorn holds the statement's cache file, with the query
// macro's environment variables unset.
struct QueryPackage : vorn_support::testing::TempPackage {
  ScopedEnv url{"DATABASE_URL", std::nullopt};
  ScopedEnv offline{"VORN_OFFLINE", std::nullopt};
  ScopedEnv offline_dir{"VORN_OFFLINE_DIR", std::nullopt};

  QueryPackage() : TempPackage("vorn-query-bench") {
    using vorn_mysql::column::MySqlColumn;
    using vorn_mysql::protocol::text::column::ColumnFlags;
    using vorn_mysql::protocol::text::column::ColumnType;
    using vorn_core::ext::ustr::UStr;
    const Data::Describe describe(
        {MySqlColumn(0, UStr::make("id"), {ColumnType::LongLong, ColumnFlags::NOT_NULL | ColumnFlags::BINARY, 20}),
         MySqlColumn(1, UStr::make("name"), {ColumnType::VarString, ColumnFlags::NOT_NULL, 1020}),
         MySqlColumn(2, UStr::make("email"), {ColumnType::VarString, ColumnFlags::empty(), 1020}),
         MySqlColumn(3, UStr::make("created_at"), {ColumnType::Timestamp, ColumnFlags::BINARY, 19})},
        Data::Describe::Parameters(std::in_place_index<1>, 2), {false, false, true, true});
    if (!Data::from_describe(SQL, describe).save_in(dir(".vorn"))) throw std::runtime_error("cache file");
  }
};

rust_syntax::token::TokenStream input_tokens() {
  return *rust_syntax::lexer::lex(std::string("source = \"") + SQL + "\", args = [user_id, status]",
                                  rust_syntax::token::Span{2});
}

void BM_QueryExpansionCached(benchmark::State& state) {
  const QueryPackage package;
  const rust_syntax::token::TokenStream streams[] = {input_tokens()};
  benchmark::DoNotOptimize(vorn_macros::expand_query(streams));
  for (auto _ : state) {
    auto out = vorn_macros::expand_query(streams);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryExpansionCached)->Unit(benchmark::kMicrosecond);

void BM_QueryExpansionFirstRead(benchmark::State& state) {
  const QueryPackage package;
  const rust_syntax::token::TokenStream streams[] = {input_tokens()};
  for (auto _ : state) {
    vorn_macros_core::query::data::OFFLINE_DATA_CACHE->lock()->clear();
    auto out = vorn_macros::expand_query(streams);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryExpansionFirstRead)->Unit(benchmark::kMicrosecond);

}  // namespace
