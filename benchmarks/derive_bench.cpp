// One derive call per iteration, through the entry the bridge runs: parsing
// the item, reading the attributes, generating the implementation. One case
// per generator form.
#include <benchmark/benchmark.h>

#include <span>
#include <string_view>

#include "bridge/src/entries/derive.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/token.hpp"

namespace {

using rust_syntax::token::TokenStream;
using Entry = TokenStream (*)(std::span<const TokenStream>);

void run(benchmark::State& state, Entry entry, std::string_view item) {
  const TokenStream streams[] = {*rust_syntax::lexer::lex(item, rust_syntax::token::Span{2})};
  for (auto _ : state) {
    TokenStream out = entry(std::span<const TokenStream>(streams));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr std::string_view kTransparent =
    "#[vorn(transparent)] pub struct Wrapper<'a, T: Clone = u8>(&'a T) where T: Send;";
constexpr std::string_view kIntegerEnum =
    "#[repr(i32)] pub enum Status { Active = 1, Suspended = 2, Deleted = 3, Archived = 4, Gone = 9 }";
constexpr std::string_view kTextEnum =
    "#[vorn(rename_all = \"snake_case\")] pub enum Mood { Happy, VerySad, SoSo, #[vorn(rename = "
    "\"meh\")] Indifferent, ExtremelyHappyIndeed }";
constexpr std::string_view kNamedStruct =
    "pub struct Account { pub id: i64, pub email: String, #[vorn(default)] pub nickname: "
    "Option<String> }";
constexpr std::string_view kRowNamed =
    "#[vorn(rename_all = \"camelCase\")] pub struct Account { pub user_id: i64, #[vorn(rename = "
    "\"Mail\")] pub email: String, #[vorn(default)] pub nickname: Option<String>, "
    "#[vorn(try_from = \"i64\")] pub count: u32, #[vorn(json)] pub meta: Meta, #[vorn(flatten)] "
    "pub address: Address, #[vorn(skip)] pub cache: Vec<u8>, pub created_at: i64 }";
constexpr std::string_view kRowUnnamed = "pub struct Row3(pub i64, pub String, pub Option<f64>);";

void BM_DeriveTypeTransparent(benchmark::State& s) { run(s, &vorn_macros::derive_type, kTransparent); }
void BM_DeriveTypeIntegerEnum(benchmark::State& s) { run(s, &vorn_macros::derive_type, kIntegerEnum); }
void BM_DeriveTypeTextEnum(benchmark::State& s) { run(s, &vorn_macros::derive_type, kTextEnum); }
void BM_DeriveTypeNamedStruct(benchmark::State& s) { run(s, &vorn_macros::derive_type, kNamedStruct); }
void BM_DeriveEncodeTextEnum(benchmark::State& s) { run(s, &vorn_macros::derive_encode, kTextEnum); }
void BM_DeriveDecodeIntegerEnum(benchmark::State& s) { run(s, &vorn_macros::derive_decode, kIntegerEnum); }
void BM_DeriveFromRowNamed(benchmark::State& s) { run(s, &vorn_macros::derive_from_row, kRowNamed); }
void BM_DeriveFromRowUnnamed(benchmark::State& s) { run(s, &vorn_macros::derive_from_row, kRowUnnamed); }

BENCHMARK(BM_DeriveTypeTransparent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveTypeIntegerEnum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveTypeTextEnum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveTypeNamedStruct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveEncodeTextEnum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveDecodeIntegerEnum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveFromRowNamed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveFromRowUnnamed)->Unit(benchmark::kMicrosecond);

}  // namespace
