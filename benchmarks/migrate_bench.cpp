// The whole `migrate!("./migrations")` entry over a directory of 200
// migrations: parsing the literal, resolving and canonicalising the directory,
// reading and hashing every file, rendering the migrator.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bridge/src/entries/migrate.hpp"
#include "support/testing/temp_dir.hpp"
#include "rust-syntax/src/token.hpp"

namespace {
namespace fs = std::filesystem;

// A package holding 200 migrations, with CARGO_MANIFEST_DIR pointing at it.
struct MigrationsPackage : vorn_support::testing::TempPackage {
  MigrationsPackage() : TempPackage("vorn-migrate-bench") {
    const fs::path migrations = dir("migrations");
    for (int i = 1; i <= 200; ++i) {
      const auto kind = i % 3 == 0 ? ".up.sql" : i % 3 == 1 ? ".down.sql" : ".sql";
      std::ofstream(migrations / ("20240101" + std::to_string(100000 + i) + "_step_" +
                                  std::to_string(i) + kind))
          << "-- step " << i << "\nCREATE TABLE t" << i
          << " (id BIGINT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(255) NOT NULL);\n";
    }
  }
};

void BM_MigrateEntry200(benchmark::State& state) {
  const MigrationsPackage package;
  const rust_syntax::token::TokenStream input(
      {rust_syntax::token::TokenTree(rust_syntax::token::Literal{"\"./migrations\"", rust_syntax::token::Span{2}})});
  const rust_syntax::token::TokenStream streams[] = {input};
  for (auto _ : state) {
    auto out = vorn_macros::migrate(streams);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MigrateEntry200)->Unit(benchmark::kMicrosecond);

}  // namespace
