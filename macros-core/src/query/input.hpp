#pragma once
// STAND-IN until the query-input parser lands: the shape of the parsed input
// of the query macro.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rust-syntax/src/expr.hpp"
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

struct QueryMacroInput {
  std::string sql;
  rust_syntax::token::Span source_span;
  RecordType record_type;
  std::vector<rust_syntax::expr::Expr> args;
  bool checked = true;
  std::optional<std::string> file_path;
};

}  // namespace vorn_macros_core::query::input
