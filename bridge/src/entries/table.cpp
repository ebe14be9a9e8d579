#include "bridge/src/entries/table.hpp"

#include <string>
#include <vector>

#include "bridge/src/entries/derive.hpp"
#include "bridge/src/entries/expand_query.hpp"
#include "bridge/src/entries/migrate.hpp"
#include "bridge/src/entries/test.hpp"
#include "support/fatal.hpp"

// Entries are declared in bridge/src/entries/NAME.hpp, one function each, e.g.
//   rust_syntax::token::TokenStream migrate(std::span<const rust_syntax::token::TokenStream> streams);
// and listed below under the name the Rust crate forwards with.

namespace vorn_macros {

std::span<const Entry> entries() {
  // Add a macro with one line here (and its #include above).
  static const std::vector<Entry> table = {
      {"expand_query", &expand_query},
      {"derive_type", &derive_type},
      {"derive_encode", &derive_encode},
      {"derive_decode", &derive_decode},
      {"derive_from_row", &derive_from_row},
      {"migrate", &migrate, &migrate_text},
      {"test", &test},
  };
  return table;
}

const Entry* find_entry(std::span<const Entry> entries_table, std::string_view name) {
  for (const auto& e : entries_table) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

void require_streams(std::span<const rust_syntax::token::TokenStream> streams, std::size_t count,
                     std::string_view macro) {
  if (streams.size() != count) {
    vorn_support::fatal("vorn-macros: macro `" + std::string(macro) + "` expects " +
                        std::to_string(count) + " token stream(s), got " +
                        std::to_string(streams.size()));
  }
}

}  // namespace vorn_macros
