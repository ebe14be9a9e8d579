#pragma once
// The `test` attribute: turns a test function into a test the runtime's
// harness runs. Without parameters it is a plain #[test] whose body runs to
// completion through ::vorn::test_block_on; with parameters the function
// becomes an inner async function that ::vorn::testing::TestFn::run_test
// calls with test values, given the migrator and fixture scripts that the
// attribute's arguments name.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "macros-core/src/error.hpp"
#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/item.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::test_attr {

using rust_syntax::parse::LitStr;

// How the fixture files of one `fixtures(...)` group are located.
class FixturesType {
 public:
  // No file seen yet.
  struct Unset {};
  // Bare file names under fixtures/ beside the test's source file.
  struct DefaultDir {};
  // `path = "<dir>"`: the names listed by `scripts(...)` are under `dir`.
  struct BaseDir {
    LitStr dir;
  };
  // Paths of two or more components, used exactly as written.
  struct FullPaths {};

  using Variant = std::variant<Unset, DefaultDir, BaseDir, FullPaths>;

  FixturesType(Unset v = {}) : v_(v) {}
  FixturesType(DefaultDir v) : v_(v) {}
  FixturesType(BaseDir v) : v_(std::move(v)) {}
  FixturesType(FullPaths v) : v_(v) {}

  template <class T>
  bool is() const { return std::holds_alternative<T>(v_); }
  const Variant& variant() const { return v_; }

 private:
  Variant v_;
};

// One `fixtures(...)` group: how its files are found, and its literals.
using FixturesGroup = std::pair<FixturesType, std::vector<LitStr>>;

// Which migrator the test installs.
class MigrationsOpt {
 public:
  // No `migrations` or `migrator` argument.
  struct Unspecified {};
  // `migrations = "<dir>"`.
  struct FromDirectory {
    LitStr dir;
  };
  // `migrator = "<rust path>"`: the path parsed from the string.
  struct FromMigrator {
    rust_syntax::token::TokenStream path;
  };
  // `migrations = false`.
  struct Off {};

  using Variant = std::variant<Unspecified, FromDirectory, FromMigrator, Off>;

  MigrationsOpt(Unspecified v = {}) : v_(v) {}
  MigrationsOpt(FromDirectory v) : v_(std::move(v)) {}
  MigrationsOpt(FromMigrator v) : v_(std::move(v)) {}
  MigrationsOpt(Off v) : v_(v) {}

  template <class T>
  bool is() const { return std::holds_alternative<T>(v_); }
  const Variant& variant() const { return v_; }

 private:
  Variant v_;
};

struct ParsedTestArgs {
  std::vector<FixturesGroup> fixtures;  // in argument order
  MigrationsOpt migrations;
};

// The attribute: `args` are its argument tokens (a meta list), `item` the
// function it stands on. No parameters: the simple form, which takes no
// arguments; parameters: the advanced form.
[[nodiscard]] Result<rust_syntax::token::TokenStream> expand(const rust_syntax::token::TokenStream& args,
                                                             const rust_syntax::item::ItemFn& item);
[[nodiscard]] rust_syntax::token::TokenStream expand_simple(const rust_syntax::item::ItemFn& item);
[[nodiscard]] Result<rust_syntax::token::TokenStream> expand_advanced(
    const rust_syntax::punctuated::Punctuated<rust_syntax::attr::Meta>& args,
    const rust_syntax::item::ItemFn& item);

// The arguments: `fixtures(...)` groups (any number), at most one of
// `migrations = "<dir>" | false` and `migrator = "<rust path>"`.
[[nodiscard]] rust_syntax::error::Result<ParsedTestArgs> parse_args(
    const rust_syntax::punctuated::Punctuated<rust_syntax::attr::Meta>& args);
// The literal an expression is, looking through any number of invisible
// groups (a macro_rules substitution): a literal token or `true`/`false`.
std::optional<rust_syntax::token::TokenTree> recurse_lit_lookup(const rust_syntax::expr::Expr& expr);

// Checks one literal of a group's plain-list form against the group's type
// so far (explicit paths and bare names do not mix; explicit ones end in
// .sql) and appends it to the group's list.
[[nodiscard]] rust_syntax::error::Result<void> parse_fixtures_args(FixturesType& type, const LitStr& lit,
                                                                   std::vector<LitStr>& list);
// Records the `path = "<dir>"` item of a group (only as its first item).
[[nodiscard]] rust_syntax::error::Result<void> parse_fixtures_path_args(FixturesType& type,
                                                                        const LitStr& lit);
// Records the `scripts(...)` item of a group (only after `path`).
[[nodiscard]] rust_syntax::error::Result<void> parse_fixtures_scripts_args(
    FixturesType& type, const rust_syntax::punctuated::Punctuated<LitStr>& lits,
    std::vector<LitStr>& list);

// Reads the contents of one `fixtures(...)` group: the nested form (`path =
// "<dir>", scripts(...)`) first; failing that, from the start again as a list
// of string literals, whose error (if any) is the result.
[[nodiscard]] rust_syntax::error::Result<FixturesGroup> parse_fixtures_group(
    const rust_syntax::token::Group& group);

// What the expansions take from the test function: its attributes (each as
// written), name, parameters as written (inside the parentheses, a trailing
// comma kept) and their number, return type (`-> T`, or nothing) and block.
struct TestFnParts {
  std::vector<rust_syntax::token::TokenStream> attrs;
  rust_syntax::token::Ident name;
  rust_syntax::token::TokenStream params;
  std::size_t param_count = 0;
  rust_syntax::token::TokenStream output;
  rust_syntax::token::Group block;
};

// `#[test] fn name() -> R { ::vorn::test_block_on(async { block }) }`.
rust_syntax::token::TokenStream expand_simple_parts(const TestFnParts& f);
// The advanced form for parsed arguments; migrations-directory errors are
// returned.
[[nodiscard]] Result<rust_syntax::token::TokenStream> expand_advanced_parts(const ParsedTestArgs& args,
                                                                            const TestFnParts& f);

// Appends ".sql" when the last component of `name` has no extension (no dot
// after its first character).
void add_sql_extension_if_missing(std::string& name);

// The file paths of the fixture records, in order over the groups and the
// literals of each: "fixtures/<name>", "<dir>/<name>" (the extension rule
// applied to <name>), or an explicit path as written.
std::vector<std::string> fixture_paths(const std::vector<FixturesGroup>& fixtures);

}  // namespace vorn_macros_core::test_attr
