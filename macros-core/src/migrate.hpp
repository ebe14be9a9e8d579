#pragma once
// The `migrate` macro: embeds a directory of migration files as a literal of
// the runtime library's migrator type. Each migration's SQL is pulled in by
// the compiler's include_str! from the file's canonical path, which also ties
// the user's build to every migration file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/migrate/migration.hpp"
#include "core/src/migrate/migration_type.hpp"
#include "macros-core/src/error.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::migrate {

// Renders as the path of the runtime library's matching MigrationType value.
struct QuoteMigrationType {
  vorn_core::migrate::migration_type::MigrationType type;

  void to_tokens(rust_syntax::token::TokenStream& out) const;
};

// One migration and the path of its file, rendered as one
// `::vorn::migrate::Migration { .. }` literal. Rendering cannot fail: a file
// path that cannot be canonicalised (or is not UTF-8) becomes a
// compile_error! in place of the include_str!, so the user's build fails
// there.
struct QuoteMigration {
  vorn_core::migrate::migration::Migration migration;
  std::filesystem::path path;
  // The path is canonical already (an entry of a canonical directory that is
  // no link), so rendering needs no second resolution of every component.
  bool canonical = false;

  void to_tokens(rust_syntax::token::TokenStream& out) const;
};

// The migrator for the directory named by a string literal (relative to the
// manifest directory; resolver errors at the literal's span).
[[nodiscard]] Result<rust_syntax::token::TokenStream> expand_migrator_from_lit_dir(rust_syntax::parse::LitStr dir);

// What expand_migrator_from_lit_dir expands to, as the Rust source text the
// output writer makes of those tokens (all of them call-site tokens that lex
// back as themselves), built without them. Nothing where the tokens must be
// asked for instead: an error to report at its span, or a negative version
// (one literal token, which text would lex as two).
[[nodiscard]] std::optional<std::string> migrator_source_from_lit_dir(const rust_syntax::parse::LitStr& dir);

// The migrator for the directory `dir` (relative to the manifest directory);
// resolver errors are reported at `error_span`.
[[nodiscard]] Result<rust_syntax::token::TokenStream> expand_migrator_from_dir(std::string_view dir,
                                                          rust_syntax::token::Span error_span);

// The migrator for the directory at `path` (used as given). Its failures are
// message-only errors.
[[nodiscard]] Result<rust_syntax::token::TokenStream> expand_migrator(const std::filesystem::path& path);

}  // namespace vorn_macros_core::migrate
