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
#include "rust-syntax/src/token.hpp"

namespace {
namespace fs = std::filesystem;

struct MigrationsDir {
  fs::path root;

  MigrationsDir() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-migrate-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    fs::create_directory(root / "migrations");
    for (int i = 1; i <= 200; ++i) {
      const auto kind = i % 3 == 0 ? ".up.sql" : i % 3 == 1 ? ".down.sql" : ".sql";
      std::ofstream(root / "migrations" / ("20240101" + std::to_string(100000 + i) + "_step_" +
                                           std::to_string(i) + kind))
          << "-- step " << i << "\nCREATE TABLE t" << i
          << " (id BIGINT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(255) NOT NULL);\n";
    }
  }
  ~MigrationsDir() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_MigrateEntry200(benchmark::State& state) {
  const MigrationsDir dir;
  const char* old = std::getenv("CARGO_MANIFEST_DIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("CARGO_MANIFEST_DIR", dir.root.c_str(), 1);
  const rust_syntax::TokenStream input(
      {rust_syntax::TokenTree(rust_syntax::Literal{"\"./migrations\"", rust_syntax::Span{2}})});
  const rust_syntax::TokenStream streams[] = {input};
  for (auto _ : state) {
    auto out = vorn_macros::migrate(streams);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  if (saved) {
    ::setenv("CARGO_MANIFEST_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("CARGO_MANIFEST_DIR");
  }
}
BENCHMARK(BM_MigrateEntry200)->Unit(benchmark::kMicrosecond);

}  // namespace
