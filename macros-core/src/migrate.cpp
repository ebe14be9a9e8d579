#include "macros-core/src/migrate.hpp"

#include <fmt/format.h>

#include <string>
#include <system_error>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/migrate/source.hpp"
#include "macros-core/src/common.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/quote.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::migrate {
namespace fs = std::filesystem;
using rust_syntax::token::Ident;
using rust_syntax::token::Span;
using rust_syntax::token::TokenStream;
using rust_syntax::token::TokenTree;
using vorn_core::migrate::migration_type::MigrationType;
using vorn_core::migrate::source::display_path;
using vorn_core::error::io_error_display;

namespace {

// fs::canonical, except that a path holding a NUL byte is refused instead of
// being cut short at the NUL by the operating system.
[[nodiscard]] std::expected<fs::path, std::error_code> canonicalize(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(ec);
  return canonical;
}

inline constexpr rust_syntax::quote::Template MIGRATION = R"(
    ::vorn::migrate::Migration {
        version: #version,
        description: ::std::borrow::Cow::Borrowed(#description),
        migration_type: #migration_type,
        sql: ::std::borrow::Cow::Borrowed(#sql),
        no_tx: #no_tx,
        checksum: ::std::borrow::Cow::Borrowed(&[#(#checksum),*]),
    }
)";

inline constexpr rust_syntax::quote::Template MIGRATOR = R"(
    ::vorn::migrate::Migrator {
        migrations: ::std::borrow::Cow::Borrowed(&[#(#migrations),*]),
        ..::vorn::migrate::Migrator::DEFAULT
    }
)";

TokenStream unqualified_compile_error(const std::string& message) {
  return rust_syntax::quote::quote("compile_error!(#message)",
                            {{"message", rust_syntax::literal::lit_str(message, Span::call_site())}});
}

// The SQL expression of one migration literal.
TokenStream sql_expression(const fs::path& path, bool known_canonical) {
  const auto canonical =
      known_canonical ? std::expected<fs::path, std::error_code>(path) : canonicalize(path);
  if (!canonical) {
    return unqualified_compile_error(fmt::format("error canonicalizing migration path {}: {}",
                                                 display_path(path),
                                                 io_error_display(canonical.error())));
  }
  if (!vorn_core::ext::utf8::is_valid(canonical->native())) {
    return unqualified_compile_error(fmt::format(
        "migration path cannot be represented as a string: {}", display_path(path)));
  }
  return rust_syntax::quote::quote(
      "include_str!(#path)",
      {{"path", rust_syntax::literal::lit_str(canonical->native(), Span::call_site())}});
}

}  // namespace

void QuoteMigrationType::to_tokens(TokenStream& out) const {
  const char* variant = "Simple";
  switch (type) {
    case MigrationType::Simple: variant = "Simple"; break;
    case MigrationType::ReversibleUp: variant = "ReversibleUp"; break;
    case MigrationType::ReversibleDown: variant = "ReversibleDown"; break;
  }
  out.extend(rust_syntax::quote::quote("::vorn::migrate::MigrationType::#variant",
                                {{"variant", Ident{variant, false, Span::call_site()}}}));
}

void QuoteMigration::to_tokens(TokenStream& out) const {
  const auto& m = migration;
  std::vector<TokenTree> checksum;
  checksum.reserve(m.checksum.size());
  for (std::uint8_t byte : m.checksum) {
    checksum.emplace_back(rust_syntax::literal::lit_uint(byte, "u8", Span::call_site()));
  }
  out.extend(rust_syntax::quote::quote(
      MIGRATION,
      {
          {"version", rust_syntax::literal::lit_int(m.version, "i64", Span::call_site())},
          {"description", rust_syntax::literal::lit_str(m.description, Span::call_site())},
          {"migration_type", QuoteMigrationType{m.migration_type}},
          {"sql", sql_expression(path, canonical)},
          {"no_tx", Ident{m.no_tx ? "true" : "false", false, Span::call_site()}},
          {"checksum", std::move(checksum)},
      }));
}

[[nodiscard]] Result<TokenStream> expand_migrator_from_lit_dir(rust_syntax::parse::LitStr dir) {
  return expand_migrator_from_dir(dir.value, dir.span);
}

[[nodiscard]] Result<TokenStream> expand_migrator_from_dir(std::string_view dir, Span error_span) {
  const fs::path path = TRY(common::resolve_path(dir, error_span));
  return expand_migrator(path);
}

[[nodiscard]] Result<TokenStream> expand_migrator(const fs::path& path) {
  const auto canonical = canonicalize(path);
  if (!canonical) {
    return std::unexpected(Error::message(
        fmt::format("error canonicalizing migration directory {}: {}", display_path(path),
                    io_error_display(canonical.error()))));
  }
  auto resolved = vorn_core::migrate::source::resolve_blocking(*canonical);
  if (!resolved) return std::unexpected(Error::message(std::move(resolved.error().message)));

  std::vector<QuoteMigration> migrations;
  migrations.reserve(resolved->size());
  for (auto& [migration, file] : *resolved) {
    // An entry of the canonical directory is canonical itself unless it is a
    // link (resolving every component again took most of a call's time);
    // anything else, or a failing look, is resolved in full.
    std::error_code ec;
    const bool plain = !fs::is_symlink(fs::symlink_status(file, ec)) && !ec;
    migrations.push_back(QuoteMigration{std::move(migration), std::move(file), plain});
  }
  return rust_syntax::quote::quote(MIGRATOR, {{"migrations", migrations}});
}

}  // namespace vorn_macros_core::migrate
