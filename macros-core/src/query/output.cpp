/*
 * Turns a described query's columns into Rust code that reads each row into a struct literal.
 * ColumnDecl::parse splits a column name into an identifier, checked by parse_ident, and an
 * override, read by ColumnOverride::parse; the columns built from these then reach
 * quote_query_as_with. That function fills one template when the query is checked and each column
 * has a concrete type, and otherwise builds the reads one by one with quote_column_read. The state
 * shared between calls is the table in lexed_type_text, whose entries stay put so that a
 * ConcreteColumnType can keep a pointer to one.
 */
#include "macros-core/src/query/output.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "macros-core/src/query/groups.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/ty.hpp"
#include "rust-syntax/src/unicode.hpp"

namespace vorn_macros_core::query::output {
namespace {

using rust_syntax::parse::ParseStream;
using rust_syntax::quote::quote;
using rust_syntax::quote::quote_spanned;
using rust_syntax::token::Span;

}  // namespace

// Both parts are optional, and tokens left after them are not looked at here. For `!: i64` the
// result is ForceNonNull with the concrete type `i64`; for `: _` it is NoOverride with a wildcard.
rust_syntax::error::Result<ColumnOverride> ColumnOverride::parse(ParseStream& input) {
  ColumnOverride out;
  if (input.peek_punct("!")) {
    input.next_punct();
    out.nullability_override = NullabilityOverride::ForceNonNull;
  } else if (input.peek_punct("?")) {
    input.next_punct();
    out.nullability_override = NullabilityOverride::ForceNullable;
  }
  // A `::` must not be taken for the single colon that introduces a type.
  if (input.peek_punct(":") && !input.peek_punct("::")) {
    input.next_punct();
    const rust_syntax::ty::Type ty = TRY(rust_syntax::ty::parse_type(input));
    if (rust_syntax::ty::is_infer(ty)) {
      out.type_override.v = ColumnTypeOverride::Wildcard{};
    } else {
      // The type is stored as written, without Option: column_to_rust wraps it once it has settled
      // whether the column is nullable.
      out.type_override.v = ColumnTypeOverride::Concrete{rust_syntax::to_tokens::to_token_stream(ty)};
    }
  }
  return out;
}

namespace {

// An ASCII identifier other than those no raw identifier may be: what the
// checks below would take, without lexing.
bool plain_raw_ident(std::string_view name) {
  // False means only that the shortcut does not apply. parse_ident then runs its full checks,
  // which can still accept a non-ASCII name and which produce the error for a bad one.
  if (name.empty() || name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self") {
    return false;
  }
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (const char c : name.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

namespace {

// Both members are set together, or both stay empty when the text does not lex.
struct LexedType {
  std::optional<TokenStream> plain;
  std::optional<TokenStream> option;  // wrap_option(plain)
};

// Together with std::equal_to<>, is_transparent lets find take a string_view without building a
// std::string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

}  // namespace

// The pointer outlives the lock: entries are not erased or changed once inserted, and an
// unordered_map does not move its elements when it rehashes. Erasing or replacing entries would
// leave dangling pointers in the columns that keep them.
const TokenStream* lexed_type_text(std::string_view text, bool option) {
  static std::mutex mutex;
  static std::unordered_map<std::string, LexedType, TextHash, std::equal_to<>> lexed;
  std::lock_guard lock(mutex);
  auto it = lexed.find(text);
  if (it == lexed.end()) {
    LexedType entry;
    if (auto tokens = rust_syntax::lexer::lex(text)) {
      // wrap_option gets a copy, so this has to come before the next line moves the tokens away.
      entry.option = wrap_option(*tokens);
      entry.plain = std::move(*tokens);
    }
    // A text that failed to lex is stored too, as an empty entry, so later calls return null
    // without lexing it again.
    it = lexed.emplace(std::string(text), std::move(entry)).first;
  }
  const std::optional<TokenStream>& tokens = option ? it->second.option : it->second.plain;
  return tokens ? &*tokens : nullptr;
}

// Keywords such as `type` are accepted because the identifier is raw. `user_id` takes the
// shortcut, while `count(*)` is refused at its parenthesis.
Result<Ident> parse_ident(std::string_view name) {
  if (plain_raw_ident(name)) return Ident{std::string(name), true, Span::call_site()};
  auto invalid = [&] {
    return std::unexpected(
        Error::message(fmt::format("{} is not a valid Rust identifier", vorn_core::ext::utf8::debug_quote(name))));
  };
  bool first = true;
  for (std::size_t i = 0; i < name.size();) {
    auto d = rust_syntax::unicode::decode_utf8(name, i);
    if (!d) return invalid();
    const char32_t c = d->code_point;
    const bool ok = c == U'_' || (first ? rust_syntax::unicode::is_alphabetic(c) : rust_syntax::unicode::is_alphanumeric(c));
    if (!ok) return invalid();
    first = false;
    i += d->length;
  }
  // An empty name passes through the loop untouched, so it has to be refused separately.
  if (name.empty()) return invalid();
  // What the lexer takes as one raw identifier (it refuses `r#self`, `r#_`
  // and friends, and characters outside the identifier classes).
  auto tokens = rust_syntax::lexer::lex("r#" + std::string(name));
  if (!tokens || tokens->size() != 1 || tokens->trees()[0].ident() == nullptr) return invalid();
  Ident ident = *tokens->trees()[0].ident();
  // The token must spell the name exactly as given, or the field would differ from the column.
  if (!ident.raw || ident.name != name) return invalid();
  ident.span = Span::call_site();
  return ident;
}

// For `id!: i64` the split is at 2: `id` becomes the identifier and `!: i64` is lexed as the
// override. A name that starts with a mark leaves an empty identifier, which parse_ident refuses.
Result<ColumnDecl> ColumnDecl::parse(std::string_view column_name) {
  // find_first_of(":!?") as one loop (the library's looks each character
  // up in the set with a call of its own).
  std::size_t split = 0;
  while (split < column_name.size() && column_name[split] != ':' && column_name[split] != '!' &&
         column_name[split] != '?') {
    ++split;
  }
  // npos makes substr take the whole name and, below, tells that there is no override to read.
  if (split == column_name.size()) split = std::string_view::npos;
  const std::string_view ident_part = column_name.substr(0, split);
  ColumnDecl decl{TRY(parse_ident(ident_part)), {}};
  if (split == std::string_view::npos) return decl;
  auto tokens = rust_syntax::lexer::lex(column_name.substr(split));
  // Only the message is carried over, not the position inside the column name; column_to_rust puts
  // the quoted name in front of it.
  if (!tokens) return std::unexpected(Error::message(tokens.error().message));
  auto parsed = rust_syntax::parse::parse_all<ColumnOverride>(*tokens, &ColumnOverride::parse);
  if (!parsed) return std::unexpected(Error::message(parsed.error().message));
  decl.column_override = std::move(*parsed);
  return decl;
}

void ColumnType::to_tokens(TokenStream& out) const {
  if (const auto* c = std::get_if<Concrete>(&v)) {
    out.extend(c->tokens());
  } else if (std::holds_alternative<Wildcard>(v)) {
    out.extend(quote("_"));
  } else {
    out.extend(quote("::std::option::Option<_>"));
  }
}

// Wraps whatever it is given, so a type that is already an Option becomes a nested one.
TokenStream wrap_option(TokenStream ty) { return quote("::std::option::Option<#ty>", {{"ty", std::move(ty)}}); }

TokenStream quote_sql(const input::QueryMacroInput& input) {
  if (input.file_path) {
    return quote_spanned(input.source_span, "include_str!(#path)",
                         {{"path", rust_syntax::literal::lit_str(*input.file_path, input.source_span)}});
  }
  // Moved in, not copied from an initializer list: the literal is the whole
  // statement quoted.
  TokenStream out;
  out.push(rust_syntax::literal::lit_str(input.sql));
  return out;
}

// Unchecked reads name no type and leave it to inference. A checked `i64` column `id` at index 0
// gives `let vorn_query_as_id = row.try_get_unchecked::<i64, _>(0usize)?.into();`. The lint is
// allowed because the local contains the column's name, which may be `userId`.
TokenStream quote_column_read(const RustColumn& column, std::size_t index, bool checked) {
  const rust_syntax::token::Literal i = rust_syntax::literal::lit_uint(index, "usize");
  const Ident& v = column.local_ident;
  if (!checked) {
    return quote("#[allow(non_snake_case)] let #v = row.try_get_unchecked(#i)?;", {{"v", v}, {"i", i}});
  }
  // QUERY_AS_CONCRETE spells out this same read, so a change to one has to be made in the other.
  if (const auto* c = std::get_if<ColumnType::Concrete>(&column.column_type.v)) {
    return quote("#[allow(non_snake_case)] let #v = row.try_get_unchecked::<#ty, _>(#i)?.into();",
                 {{"v", v}, {"ty", c->tokens()}, {"i", i}});
  }
  if (std::holds_alternative<ColumnType::Wildcard>(column.column_type.v)) {
    return quote("#[allow(non_snake_case)] let #v = row.try_get(#i)?;", {{"v", v}, {"i", i}});
  }
  return quote("#[allow(non_snake_case)] let #v = row.try_get::<::std::option::Option<_>, _>(#i)?;",
               {{"v", v}, {"i", i}});
}

// The locals carry a prefix, so a column named `row` does not shadow the closure's parameter and
// break the reads after it.
inline constexpr rust_syntax::quote::Template QUERY_AS = R"(
    ::vorn::__query_with_result::<#db, _>(#sql, #query_args).try_map(|row: #row| {
        use ::vorn::Row as _;
        #(#reads)*
        ::std::result::Result::Ok(#out_ty { #(#fields: #locals),* })
    })
)";

// QUERY_AS with the checked read of a concrete type (quote_column_read) for
// every column: the same tokens in one expansion (the index groups
// `(Iusize)` shared, groups.hpp).
inline constexpr rust_syntax::quote::Template QUERY_AS_CONCRETE = R"(
    ::vorn::__query_with_result::<#db, _>(#sql, #query_args).try_map(|row: #row| {
        use ::vorn::Row as _;
        #(#[allow(non_snake_case)] let #locals = row.try_get_unchecked::<#types, _> #indices ?.into();)*
        ::std::result::Result::Ok(#out_ty { #(#fields: #locals),* })
    })
)";


TokenStream quote_query_as_with(const input::QueryMacroInput& input, const TokenStream& out_ty,
                                const Ident& query_args, const std::vector<RustColumn>& columns,
                                const TokenStream& db, const TokenStream& row) {
  // An empty column list also satisfies all_of and takes this branch, giving a struct literal
  // without fields.
  if (input.checked && std::ranges::all_of(columns, [](const RustColumn& c) {
        return std::holds_alternative<ColumnType::Concrete>(c.column_type.v);
      })) {
    // These hold pointers into `columns` rather than copies, so `columns` must stay unchanged
    // until quote has returned.
    std::vector<Ref<Ident>> fields, locals;
    std::vector<rust_syntax::token::TokenTree> indices;
    std::vector<Ref<TokenStream>> types;
    fields.reserve(columns.size());
    locals.reserve(columns.size());
    indices.reserve(columns.size());
    types.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      fields.push_back({&columns[i].field_ident});
      locals.push_back({&columns[i].local_ident});
      indices.push_back(groups::usize_index(i));
      // std::get cannot throw here, since all_of has just found each column to be Concrete.
      types.push_back({&std::get<ColumnType::Concrete>(columns[i].column_type.v).tokens()});
    }
    // The expansion looks each use up in the list in order: what every
    // column uses comes first.
    return quote(QUERY_AS_CONCRETE, {{"locals", std::move(locals)},
                                     {"types", std::move(types)},
                                     {"indices", std::move(indices)},
                                     {"fields", std::move(fields)},
                                     {"db", db},
                                     {"sql", quote_sql(input)},
                                     {"query_args", query_args},
                                     {"row", row},
                                     {"out_ty", out_ty}});
  }
  std::vector<TokenStream> reads;
  std::vector<Ref<Ident>> fields, locals;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The position in `columns` is the index read from the row, so the vector must keep the
    // statement's column order.
    reads.push_back(quote_column_read(columns[i], i, input.checked));
    fields.push_back({&columns[i].field_ident});
    locals.push_back({&columns[i].local_ident});
  }
  return quote(
      QUERY_AS,
      {{"db", db},
       {"sql", quote_sql(input)},
       {"query_args", query_args},
       {"row", row},
       {"reads", std::move(reads)},
       {"out_ty", out_ty},
       {"fields", fields},
       {"locals", locals}});
}

}  // namespace vorn_macros_core::query::output
