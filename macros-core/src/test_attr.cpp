/*
 * Expands a test attribute on a Rust function into a synchronous test that drives the async body.
 * expand decides by the function's parameters: with none, the body is simply run by test_block_on;
 * with some, the function is handed to run_test along with its fixtures and migrator. For the
 * second kind, parse_args first turns the attribute's arguments into ParsedTestArgs, and
 * expand_advanced_parts then makes tokens of them through fixture_paths and migrator_expression.
 * Parsing also settles each fixture group's type, on which fixture_paths later depends to complete
 * the file names.
 */
#include "macros-core/src/test_attr.hpp"

#include <fmt/format.h>

#include <string_view>

#include "macros-core/src/common.hpp"
#include "macros-core/src/migrate.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/lookahead.hpp"
#include "rust-syntax/src/path.hpp"
#include "rust-syntax/src/quote.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::test_attr {
namespace rs = rust_syntax;
using rs::error::Error;
using rs::parse::ParseStream;
using rs::token::Delimiter;

namespace {
namespace fs = std::filesystem;
using rs::quote::quote;
using rs::token::Ident;
using rs::token::Span;
using rs::token::TokenStream;

// `#block` brings its own braces, so `async #block` is a complete async block. What test_block_on
// returns is the value of the test function, which is why the user's return type is repeated on
// it.
inline constexpr rs::quote::Template SIMPLE = R"(
    #[::core::prelude::v1::test]
    #(#attrs)*
    fn #name() #output {
        ::vorn::test_block_on(async #block)
    }
)";

// `args` and `f` carry the mixed-site span: the user's function keeps its
// own name, so a test called `args` or `f` still names itself in
// `let f: ... = <name>;` rather than the local.
inline constexpr rs::quote::Template ADVANCED = R"(
    #(#attrs)*
    #[::core::prelude::v1::test]
    fn #name() #output {
        async fn #name(#params) #output {
            #block
        }

        let mut #args_ = ::vorn::testing::TestArgs::new(concat!(module_path!(), "::", stringify!(#name)));
        #migrator
        #args_.fixtures(&[#(#fixtures),*]);
        let #f_: fn(#(#placeholders),*) -> _ = #name;
        ::vorn::testing::TestFn::run_test(#f_, #args_)
    }
)";

// Spliced into ADVANCED after `args` is created. It must use the same mixed-site identifier, or
// the compiler would not resolve it to that local.
inline constexpr rs::quote::Template MIGRATOR_STATEMENT = R"(
    #args_.migrator(&#migrator);
)";

// include_str! embeds the script when the test is compiled and resolves a relative path from the
// source file, not from the working directory.
inline constexpr rs::quote::Template FIXTURE = R"(
    ::vorn::testing::TestFixture {
        path: #path,
        contents: include_str!(#path),
    }
)";

inline constexpr std::string_view UNKNOWN_ARGUMENT =
    "expected `fixtures(\"<filename>\", ...)` or `migrations = \"<path>\" | false` or "
    "`migrator = \"<rust path>\"`";

// An error over a node's whole span.
template <class T>
Error spanned(const T& node, std::string message) {
  return Error::spanned(rs::to_tokens::to_token_stream(node), std::move(message));
}

// Keeps the parameters as the tokens the user wrote and their number apart from them, since
// ADVANCED repeats the list once and needs one placeholder for each parameter.
TestFnParts parts_of(const rs::item::ItemFn& item) {
  TestFnParts f;
  for (const auto& a : item.attrs) f.attrs.push_back(rs::to_tokens::to_token_stream(a));
  f.name = item.sig.ident;
  f.params = item.sig.paren.contents();
  f.param_count = item.sig.inputs.size();
  f.output = rs::to_tokens::to_token_stream(item.sig.output);
  f.block = item.block.brace;
  return f;
}

Ident mixed_site(const char* name) { return Ident{name, false, Span::mixed_site()}; }

// The migrator literal the test installs, or nothing.
Result<std::optional<TokenStream>> migrator_expression(const MigrationsOpt& opt) {
  if (const auto* dir = std::get_if<MigrationsOpt::FromDirectory>(&opt.variant())) {
    return TRY(migrate::expand_migrator_from_lit_dir(dir->dir));
  }
  if (const auto* path = std::get_if<MigrationsOpt::FromMigrator>(&opt.variant())) return path->path;
  if (opt.is<MigrationsOpt::Unspecified>()) {
    // The default directory is optional: without one the test has no migrator.
    const fs::path dir = TRY(common::resolve_path("./migrations", Span::call_site()));
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined counts as having no
    // directory.
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    return TRY(migrate::expand_migrator(dir));
  }
  // Reached for `migrations = false`. Unlike Unspecified, it does not look at the default
  // directory, even if there is one.
  return std::nullopt;
}

// The last component of a path as the compiler's standard library names a
// file: trailing separators and "." are ignored; "..", the root or an empty
// path name no file.
std::string_view file_name(std::string_view p) {
  // Each pass drops trailing slashes and then at most one "." component, so the text shrinks until
  // a name is found or nothing is left. "a/b.sql/./" becomes "a/b.sql/.", then "a/b.sql", and
  // gives "b.sql".
  while (true) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    if (p.empty()) return {};
    const std::size_t slash = p.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last == "..") return {};
    if (last != "." ) return last;
    if (slash == std::string_view::npos) return {};
    p = p.substr(0, slash);
  }
}

// A file name's extension: the text after its last dot, a leading dot not
// counting ("a.b" has "b", ".sql" none).
std::optional<std::string_view> extension(std::string_view name) {
  // A dot at the end gives an empty extension, which is not the same as none: for "a." the result
  // is "", so add_sql_extension_if_missing leaves that name alone.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Two or more components: a separator inside, a leading "/" or "./".
bool is_explicit(std::string_view path) { return common::component_count(path) >= 2; }

rs::error::Result<rs::punctuated::Punctuated<LitStr>> lit_str_list(ParseStream& input) {
  return rs::parse::parse_terminated(input, rs::parse::parse_lit_str);
}

// `path = "<dir>"` and `scripts("<file>", ...)` items, in that order.
rs::error::Result<FixturesGroup> read_nested(ParseStream& input) {
  // The order of items is enforced by the two parse_fixtures_ functions called below, through the
  // type in group.first, not by this loop. `path = "../data", scripts("a", "b")` gives a BaseDir
  // of "../data" with two files.
  FixturesGroup group;
  // Empty input succeeds at once, so `fixtures()` yields an Unset group without files and the
  // plain-list reading is not tried.
  while (!input.is_empty()) {
    rs::lookahead::Lookahead look(input);
    if (look.peek_keyword("path")) {
      input.next_ident();
      TRY_VOID(input.parse_char('='));
      const LitStr dir = TRY(rs::parse::parse_lit_str(input));
      TRY_VOID(parse_fixtures_path_args(group.first, dir));
    } else if (look.peek_keyword("scripts")) {
      input.next_ident();
      ParseStream content = TRY(input.parse_group(Delimiter::Parenthesis));
      const auto lits = TRY(rs::parse::parse_to_end(content, lit_str_list));
      TRY_VOID(parse_fixtures_scripts_args(group.first, lits, group.second));
    } else {
      return std::unexpected(look.error());  // "expected `path` or `scripts`"
    }
    // A comma is required between items and may also follow the last one.
    if (input.is_empty()) break;
    TRY_VOID(input.parse_char(','));
  }
  return group;
}

}  // namespace

// Looks through groups without visible delimiters, such as those around an expression that a macro
// passes on, however deeply nested. Expressions other than literals give nothing.
std::optional<rs::token::TokenTree> recurse_lit_lookup(const rs::expr::Expr& expr) {
  if (const auto* lit = expr.get<rs::expr::ExprLit>()) return lit->lit;
  if (const auto* group = expr.get<rs::expr::ExprGroup>()) return recurse_lit_lookup(*group->expr);
  return std::nullopt;
}

// `fixtures` may be repeated, each use adding a group in written order. `migrations` and
// `migrator` share one slot, so at most one of them may appear, and only once.
rs::error::Result<ParsedTestArgs> parse_args(const rs::punctuated::Punctuated<rs::attr::Meta>& args) {
  ParsedTestArgs out;
  for (const rs::attr::Meta& meta : args) {
    const auto* list = meta.get<rs::attr::MetaList>();
    const auto* name_value = meta.get<rs::attr::MetaNameValue>();
    if (list && list->path.is_ident("fixtures")) {
      out.fixtures.push_back(TRY(parse_fixtures_group(list->group)));
    } else if (name_value && name_value->path.is_ident("migrations")) {
      // `migrations = false` fills the slot too: Off is not Unspecified, so a later `migrator` is
      // refused.
      if (!out.migrations.is<MigrationsOpt::Unspecified>())
        return std::unexpected(spanned(meta, "cannot have more than one `migrations` or `migrator` arg"));
      const auto lit = recurse_lit_lookup(*name_value->value);
      if (!lit) return std::unexpected(spanned(name_value->path, "expected string or `false`"));
      if (const auto* text = lit->literal(); text && rs::literal::literal_kind(*text) == rs::literal::LiteralKind::Str) {
        std::string value = TRY(rs::literal::string_value(*text));
        // Keeps the original token and its span beside the decoded value, so later errors about
        // the directory can point at the literal.
        out.migrations = MigrationsOpt::FromDirectory{LitStr{std::move(value), text->span, *text}};
      } else if (const auto* word = lit->ident(); word && word->name == "false") {
        out.migrations = MigrationsOpt::Off{};
      } else if (word && word->name == "true") {
        return std::unexpected(Error(word->span, "`migrations = true` is redundant"));
      } else {
        return std::unexpected(Error(lit->span(), "expected string or `false`"));
      }
    } else if (name_value && name_value->path.is_ident("migrator")) {
      if (!out.migrations.is<MigrationsOpt::Unspecified>()) {
        return std::unexpected(
            spanned(name_value->path, "cannot have more than one `migrations` or `migrator` arg"));
      }
      // Written directly: a string literal, no group looked through.
      const auto* lit = name_value->value->get<rs::expr::ExprLit>();
      // The expression may be no literal at all, or may be the word `true` or `false`, for which
      // literal() is null; either way `text` ends up null.
      const rs::token::Literal* text = lit ? lit->lit.literal() : nullptr;
      if (!text || rs::literal::literal_kind(*text) != rs::literal::LiteralKind::Str)
        return std::unexpected(spanned(name_value->path, "expected string"));
      const LitStr path_lit{TRY(rs::literal::string_value(*text)), text->span, *text};
      // The string's content is parsed as a Rust path, so "crate::MIGRATOR" becomes the tokens
      // `crate::MIGRATOR`. They are later passed by reference to `args.migrator`.
      const rs::path::Path path = TRY(rs::parse::parse_lit_str_with(
          path_lit, [](ParseStream& input) { return rs::path::parse_path(input); }));
      out.migrations = MigrationsOpt::FromMigrator{rs::to_tokens::to_token_stream(path)};
    } else {
      return std::unexpected(spanned(meta, std::string(UNKNOWN_ARGUMENT)));
    }
  }
  return out;
}

Result<TokenStream> expand(const TokenStream& args, const rs::item::ItemFn& item) {
  // Parsed before the parameters are looked at, so malformed arguments are reported for either
  // kind of test.
  const auto metas = TRY(rs::parse::parse_all(args, rs::attr::parse_meta_list));
  // A function without parameters receives no database, so an argument such as `fixtures("users")`
  // is refused, with the error placed on the first argument.
  if (item.sig.inputs.empty()) {
    if (metas.empty()) return expand_simple(item);
    return std::unexpected(spanned(metas.front(),
                                   "control attributes are not allowed unless automatic test DB "
                                   "management is used; see docs"));
  }
  return expand_advanced(metas, item);
}

TokenStream expand_simple(const rs::item::ItemFn& item) { return expand_simple_parts(parts_of(item)); }

Result<TokenStream> expand_advanced(const rs::punctuated::Punctuated<rs::attr::Meta>& args,
                                    const rs::item::ItemFn& item) {
  const ParsedTestArgs parsed = TRY(parse_args(args));
  return expand_advanced_parts(parsed, parts_of(item));
}

// The first literal fixes the kind of the whole list and the others must agree with it. `"users",
// "posts"` is a DefaultDir list, while `"users", "./extra.sql"` fails at the second literal.
rs::error::Result<void> parse_fixtures_args(FixturesType& type, const LitStr& lit,
                                            std::vector<LitStr>& list) {
  const bool explicit_path = is_explicit(lit.value);
  if (type.is<FixturesType::Unset>()) {
    type = explicit_path ? FixturesType(FixturesType::FullPaths{}) : FixturesType(FixturesType::DefaultDir{});
  } else if (type.is<FixturesType::DefaultDir>() && explicit_path) {
    return std::unexpected(Error(lit.span, "expected only relative path fixtures"));
  } else if (type.is<FixturesType::FullPaths>() && !explicit_path) {
    return std::unexpected(Error(lit.span, "expected only explicit path fixtures"));
  }
  // This also applies to the first literal, whose type was set just above. An empty optional
  // differs from "sql", so "./users" without an extension fails as well; names in the default
  // directory get theirs added later.
  if (type.is<FixturesType::FullPaths>() && extension(file_name(lit.value)) != std::string_view("sql")) {
    return std::unexpected(Error(lit.span, "expected explicit path fixtures to have `.sql` extension"));
  }
  list.push_back(lit);
  return {};
}

// A second `path` is refused as well, because the first has already made the type BaseDir.
rs::error::Result<void> parse_fixtures_path_args(FixturesType& type, const LitStr& lit) {
  // Only reached by the nested reading, whose errors give way to the
  // plain-list reading's.
  if (!type.is<FixturesType::Unset>())
    return std::unexpected(Error(lit.span, "`path` must be the first item of a fixtures group"));
  type = FixturesType::BaseDir{lit};
  return {};
}

rs::error::Result<void> parse_fixtures_scripts_args(FixturesType& type,
                                                    const rs::punctuated::Punctuated<LitStr>& lits,
                                                    std::vector<LitStr>& list) {
  if (!type.is<FixturesType::BaseDir>()) {
    // An empty `scripts()` has no literal to point at, so the error falls back to the call site.
    const rs::token::Span at = lits.empty() ? rs::token::Span::call_site() : lits.front().span;
    return std::unexpected(Error(at, "`scripts` must follow `path = \"<dir>\"`"));
  }
  // Appends, so several `scripts(...)` items after one `path` add up in written order.
  list.insert(list.end(), lits.begin(), lits.end());
  return {};
}

// Tries the `path`/`scripts` form first and then a plain list of strings. When both fail, the
// caller sees only the plain list's error.
rs::error::Result<FixturesGroup> parse_fixtures_group(const rs::token::Group& group) {
  {
    ParseStream input(group.contents(), group.span_close);
    if (auto nested = read_nested(input)) return std::move(*nested);
  }
  // A fresh stream is needed because the first attempt may have consumed tokens before it failed.
  ParseStream input(group.contents(), group.span_close);
  const auto lits = TRY(rs::parse::parse_to_end(input, lit_str_list));
  FixturesGroup out;
  for (const LitStr& lit : lits) TRY_VOID(parse_fixtures_args(out.first, lit, out.second));
  return out;
}

// Any extension counts, not just "sql": "users" becomes "users.sql", but "users.txt" and "v1.2"
// stay as they are.
void add_sql_extension_if_missing(std::string& name) {
  if (!extension(file_name(name))) name += ".sql";
}

// Paths come out in the order of groups and of literals within them, duplicates included. "users"
// in the default directory gives "fixtures/users.sql", "a" under a base of "../data" gives
// "../data/a.sql", and an explicit path is used unchanged. An Unset group adds nothing.
std::vector<std::string> fixture_paths(const std::vector<FixturesGroup>& fixtures) {
  std::vector<std::string> out;
  for (const auto& [type, lits] : fixtures) {
    for (const LitStr& lit : lits) {
      std::string name = lit.value;
      if (type.is<FixturesType::DefaultDir>()) {
        add_sql_extension_if_missing(name);
        out.push_back(fmt::format("fixtures/{}", name));
      } else if (const auto* base = std::get_if<FixturesType::BaseDir>(&type.variant())) {
        add_sql_extension_if_missing(name);
        out.push_back(fmt::format("{}/{}", base->dir.value, name));
      } else if (type.is<FixturesType::FullPaths>()) {
        out.push_back(std::move(name));
      }
    }
  }
  return out;
}

TokenStream expand_simple_parts(const TestFnParts& f) {
  return quote(SIMPLE, {{"attrs", f.attrs}, {"name", f.name}, {"output", f.output}, {"block", f.block}});
}

Result<TokenStream> expand_advanced_parts(const ParsedTestArgs& args, const TestFnParts& f) {
  std::vector<TokenStream> fixtures;
  for (const std::string& path : fixture_paths(args.fixtures)) {
    fixtures.push_back(quote(FIXTURE, {{"path", rs::literal::lit_str(path)}}));
  }
  // Stays empty when there is no migrator, so `#migrator` in the template expands to nothing.
  TokenStream migrator;
  if (auto expr = TRY(migrator_expression(args.migrations))) {
    migrator = quote(MIGRATOR_STATEMENT, {{"args_", mixed_site("args")}, {"migrator", std::move(*expr)}});
  }
  // One `_` for each parameter: two give `fn(_, _) -> _`, which turns the function into a function
  // pointer while the compiler infers the types. The count has to match the signature or the
  // generated `let` would not compile.
  const std::vector<Ident> placeholders(f.param_count, Ident{"_", false, Span::call_site()});
  return quote(ADVANCED, {
                             {"attrs", f.attrs},
                             {"name", f.name},
                             {"params", f.params},
                             {"output", f.output},
                             {"block", f.block},
                             {"args_", mixed_site("args")},
                             {"f_", mixed_site("f")},
                             {"migrator", std::move(migrator)},
                             {"fixtures", std::move(fixtures)},
                             {"placeholders", placeholders},
                         });
}

}  // namespace vorn_macros_core::test_attr
