/*
 * Turns the tokens of a query macro call into one QueryMacroInput. parse_query_macro_input drives
 * it: the loop over the pairs keeps the SQL only as a QuerySrc, so no SQL file is opened until the
 * whole input has parsed. Then file_path and resolve run on that QuerySrc, in this order, and the
 * second one uses it up. Errors travel back as values through TRY, and the first one ends the
 * parse.
 */
#include "macros-core/src/query/input.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/src/error.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/fs.hpp"
#include "core/src/migrate/source.hpp"
#include "macros-core/src/common.hpp"
#include "rust-syntax/src/path.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::query::input {
namespace fs = std::filesystem;
using rust_syntax::error::Error;
using rust_syntax::error::Result;
using rust_syntax::parse::ParseStream;
using rust_syntax::token::Span;

[[nodiscard]] Result<std::optional<std::string>> QuerySrc::file_path(Span span) const {
  const SqlFile* file = std::get_if<SqlFile>(&v);
  if (!file) return std::nullopt;
  const fs::path resolved = TRY(common::resolve_path(file->path, span));
  std::error_code ec;
  // canonical follows symbolic links and needs the file to exist, so a missing file already fails
  // here. The error_code overload hands the failure back as a value and does not throw.
  const fs::path canonical = fs::canonical(resolved, ec);
  if (ec) return std::unexpected(Error(span, vorn_core::error::io_error_display(ec)));
  if (!vorn_core::ext::utf8::is_valid(canonical.native()))
    return std::unexpected(Error(span, "query file path cannot be represented as a string"));
  return canonical.native();
}

// Callable only on an rvalue, because inline text is moved out and not copied.
[[nodiscard]] Result<std::string> QuerySrc::resolve(Span span) && {
  if (InlineText* inline_text = std::get_if<InlineText>(&v)) return std::move(inline_text->text);
  return read_file_src(std::get<SqlFile>(v).path, span);
}

[[nodiscard]] Result<std::string> read_file_src(const std::string& path, Span span) {
  const fs::path resolved = TRY(common::resolve_path(path, span));
  // Shared by both failures below, the read itself and content that is not UTF-8, so that they
  // carry the same prefix and span.
  auto failed = [&](const std::string& why) {
    return std::unexpected(Error(span, fmt::format("failed to read query file at {}: {}",
                                                   vorn_core::migrate::source::display_path(resolved),
                                                   why)));
  };
  auto text = vorn_core::fs::read_to_string_blocking(resolved);
  if (!text) return failed(text.error().display());
  if (!vorn_core::ext::utf8::is_valid(*text)) return failed("stream did not contain valid UTF-8");
  return std::move(*text);
}

namespace {

std::string key_text(const rust_syntax::token::Ident& key) {
  return key.raw ? "r#" + key.name : key.name;
}

}  // namespace

std::optional<std::vector<rust_syntax::expr::Expr>> plain_ident_args(ParseStream& input) {
  const rust_syntax::token::Group* group = input.peek_group(rust_syntax::token::Delimiter::Bracket);
  if (group == nullptr) return std::nullopt;
  const auto& trees = group->contents().trees();
  std::vector<rust_syntax::expr::Expr> out;
  // Even indexes must hold an identifier and odd ones a comma; the last comma is optional. `[a,
  // b]` has 3 trees and `[a, b,]` has 4, and both (3 + 1) / 2 and (4 + 1) / 2 reserve 2. An empty
  // list gives an empty vector, not nullopt.
  out.reserve((trees.size() + 1) / 2);
  for (std::size_t i = 0; i < trees.size(); i += 2) {
    const rust_syntax::token::Ident* ident = trees[i].ident();
    if (ident == nullptr || ident->raw || rust_syntax::parse::is_keyword(ident->name)) return std::nullopt;
    if (i + 1 < trees.size()) {
      const rust_syntax::token::Punct* comma = trees[i + 1].punct();
      if (comma == nullptr || comma->ch != ',') return std::nullopt;
    }
    rust_syntax::path::Path path;
    path.segments.push_value(rust_syntax::path::PathSegment{*ident, {}});
    out.push_back(rust_syntax::expr::Expr{
        {}, rust_syntax::expr::Expr::Kind(rust_syntax::expr::ExprPath{rust_syntax::path::QPath{std::nullopt, std::move(path)}})});
  }
  // The group was only peeked at until now, so the returns above leave the stream where it was and
  // the caller can give the same tokens to parse_expr_array.
  if (!input.parse_delimited(rust_syntax::token::Delimiter::Bracket)) return std::nullopt;
  return out;
}

[[nodiscard]] Result<QueryMacroInput> parse_query_macro_input(ParseStream& input) {
  std::optional<QuerySrc> src;
  Span source_span = Span::call_site();
  std::vector<rust_syntax::expr::Expr> args;
  RecordType record_type{RecordType::AnonymousRecord{}};
  bool checked = true;
  bool comma = false;

  while (!input.is_empty()) {
    // The first pair has no comma before it. A comma commits the input to another key, since
    // parse_ident runs right after it.
    if (comma) TRY_VOID(input.parse_char(','));
    const rust_syntax::token::Ident key = TRY(rust_syntax::parse::parse_ident(input));
    TRY_VOID(input.parse_char('='));
    // A raw identifier gets no name to compare, so `r#args` is not taken for `args` and ends in
    // the unexpected-key error.
    const std::string& name = key.raw ? std::string() : key.name;
    if (name == "source") {
      // Taken before any literal is read, so with several joined by `+` it marks the first one.
      source_span = input.span();
      std::string text = TRY(rust_syntax::parse::parse_lit_str(input)).value;
      while (input.peek_punct("+")) {
        TRY_VOID(input.parse_char('+'));
        text += TRY(rust_syntax::parse::parse_lit_str(input)).value;
      }
      src = QuerySrc{QuerySrc::InlineText{std::move(text)}};
    } else if (name == "source_file") {
      rust_syntax::parse::LitStr lit = TRY(rust_syntax::parse::parse_lit_str(input));
      source_span = lit.span;
      src = QuerySrc{QuerySrc::SqlFile{std::move(lit.value)}};
    } else if (name == "args") {
      if (auto plain = plain_ident_args(input)) {
        args = std::move(*plain);
      } else {
        rust_syntax::expr::Expr array = TRY(rust_syntax::expr::parse_expr_array(input));
        args.clear();
        for (const auto& elem : array.get<rust_syntax::expr::ExprArray>()->elems) args.push_back(*elem);
      }
    } else if (name == "record" || name == "scalar") {
      // AnonymousRecord doubles as the mark that neither key was seen yet. Both branches below
      // replace it, so a second key of either name ends here.
      if (!std::holds_alternative<RecordType::AnonymousRecord>(record_type.v))
        return std::unexpected(Error(input.span(), "colliding `scalar` or `record` key"));
      if (name == "record") {
        record_type.v = RecordType::ExplicitType{TRY(rust_syntax::ty::parse_type(input))};
      } else {
        TRY_VOID(rust_syntax::parse::parse_keyword(input, "_"));
        record_type.v = RecordType::Scalar{};
      }
    } else if (name == "checked") {
      checked = TRY(rust_syntax::parse::parse_lit_bool(input)).value;
    } else {
      return std::unexpected(Error(key.span, "unexpected input key: " + key_text(key)));
    }
    comma = true;
  }

  if (!src) return std::unexpected(input.error("expected `source` or `source_file` key"));
  // Must come before resolve, which takes the QuerySrc as an rvalue. The order also settles which
  // error is seen: a path that does not canonicalise is reported from here, not with the "failed
  // to read query file" message.
  std::optional<std::string> file_path = TRY(src->file_path(source_span));
  std::string sql = TRY(std::move(*src).resolve(source_span));
  return QueryMacroInput{std::move(sql), source_span, std::move(record_type), std::move(args),
                         checked, std::move(file_path)};
}

}  // namespace vorn_macros_core::query::input
