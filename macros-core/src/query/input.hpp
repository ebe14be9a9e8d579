#pragma once
// The query macro's input: comma-separated `key = value` pairs, in any order.
//
//   source = "SELECT " + "1"     one or more string literals joined by `+`
//   source_file = "queries/a.sql" a file under the package, read as UTF-8
//   args = [a, b as i64]          an array expression; its elements
//   record = Type                 (or) scalar = _
//   checked = false
//
// A later `source`, `source_file`, `args` or `checked` replaces an earlier
// one; a second `record`/`scalar` is an error. Every failure is a syntax error
// at the offending tokens; the SQL source's errors are at `source_span`.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/token.hpp"
#include "rust-syntax/src/ty.hpp"

namespace vorn_macros_core::query::input {

struct RecordType {
  struct ExplicitType {
    rust_syntax::ty::Type type;
  };
  struct Scalar {};
  struct AnonymousRecord {};
  std::variant<AnonymousRecord, ExplicitType, Scalar> v;
};

// Where the SQL comes from, while the input is parsed.
struct QuerySrc {
  struct InlineText {
    std::string text;
  };
  struct SqlFile {
    std::string path;  // as written in the literal
  };
  std::variant<InlineText, SqlFile> v;

  // The canonical absolute path of a SQL file (none for inline SQL), errors
  // at `span`: the resolver's messages, the operating system's text when the
  // path does not canonicalise, "query file path cannot be represented as a
  // string" when the result is not UTF-8.
  [[nodiscard]] rust_syntax::error::Result<std::optional<std::string>> file_path(
      rust_syntax::token::Span span) const;
  // The SQL text: the inline text, or the file's content.
  [[nodiscard]] rust_syntax::error::Result<std::string> resolve(rust_syntax::token::Span span) &&;
};

struct QueryMacroInput {
  std::string sql;
  rust_syntax::token::Span source_span;
  RecordType record_type;
  std::vector<rust_syntax::expr::Expr> args;
  bool checked = true;
  std::optional<std::string> file_path;
};

// The whole content of the file at `path` (as written, resolved against the
// manifest directory), which must be UTF-8: "failed to read query file at
// {resolved path}: {error}" at `span`.
[[nodiscard]] rust_syntax::error::Result<std::string> read_file_src(const std::string& path,
                                                                    rust_syntax::token::Span span);

// `args = [a, b, c]` of plain identifiers (neither keywords nor raw): the
// path expressions rust_syntax::expr::parse_expr_array makes of them, built
// without the expression parser (some ten thousand instructions an
// element), the bracket group consumed; none, nothing consumed, for any
// other list.
[[nodiscard]] std::optional<std::vector<rust_syntax::expr::Expr>> plain_ident_args(
    rust_syntax::parse::ParseStream& input);

// Parses the input up to the end of the stream, reading a named SQL file.
[[nodiscard]] rust_syntax::error::Result<QueryMacroInput> parse_query_macro_input(
    rust_syntax::parse::ParseStream& input);

}  // namespace vorn_macros_core::query::input
