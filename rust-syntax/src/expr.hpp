#pragma once
// Expressions as syntax trees, parsed with Rust's precedence and
// associativity (a precedence-climbing parser, so commas inside turbofish,
// closure parameters and groups never split a list):
//
//   assignment (right) < range < || < && < comparisons (not chained) < | <
//   ^ < & < << >> < + - < * / % < as < unary - ! * & &mut < postfix
//   (calls, methods, fields, indexing, ?, .await)
//
// Atoms: literals, paths (turbofish), macro calls, struct literals, tuples,
// arrays and `[x; n]`, blocks (their statements kept as written), async,
// unsafe and const blocks, closures, if/match/loop/while/for with labels,
// let (in conditions), return/break/continue, `_`, and invisible groups
// (macro_rules fragments), kept as group nodes around the expression they
// hold. Outer attributes written before an expression stay on it.
//
// Every node prints back token for token with the spans it was read with.
#include <optional>
#include <variant>
#include <vector>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/lifetime.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/path.hpp"
#include "rust-syntax/src/pat.hpp"
#include "rust-syntax/src/token.hpp"
#include "rust-syntax/src/ty.hpp"

namespace rust_syntax::expr {

struct Expr;
using ExprBox = node::Box<Expr>;

// `{ ... }`: the braces and the statements inside, as written.
struct Block {
  token::Group brace;

  void to_tokens(token::TokenStream& out) const { out.push(brace); }
};

// `'a:` before a loop or block.
struct Label {
  lifetime::Lifetime name;
  token::Punct colon;

  void to_tokens(token::TokenStream& out) const;
};

enum class BinOp {
  Add, Sub, Mul, Div, Rem, And, Or, BitXor, BitAnd, BitOr, Shl, Shr,
  Eq, Lt, Le, Ne, Ge, Gt,
  AddAssign, SubAssign, MulAssign, DivAssign, RemAssign, BitXorAssign, BitAndAssign,
  BitOrAssign, ShlAssign, ShrAssign,
};
enum class UnOp { Deref, Not, Neg };
enum class RangeLimits { HalfOpen, Closed };

struct ExprArray {
  token::Group bracket;
  punctuated::Punctuated<ExprBox> elems;
};
struct ExprAssign {
  ExprBox left;
  token::Punct eq;
  ExprBox right;
};
struct ExprAsync {
  token::Ident async_token;
  std::optional<token::Ident> capture;  // `move`
  Block block;
};
struct ExprAwait {
  ExprBox base;
  token::Punct dot;
  token::Ident await_token;
};
// Also the compound assignments (`+=`, ...).
struct ExprBinary {
  ExprBox left;
  BinOp op;
  token::TokenStream op_tokens;
  ExprBox right;
};
struct ExprBlock {
  std::optional<Label> label;
  Block block;
};
struct ExprBreak {
  token::Ident break_token;
  std::optional<lifetime::Lifetime> label;
  std::optional<ExprBox> expr;
};
struct ExprCall {
  ExprBox func;
  token::Group paren;
  punctuated::Punctuated<ExprBox> args;
};
struct ExprCast {
  ExprBox expr;
  token::Ident as_token;
  node::Box<ty::Type> ty;
};
struct ClosureParam {
  std::vector<attr::Attribute> attrs;
  node::Box<pat::Pat> pat;
  token::TokenStream colon;  // `:` before the type, or empty
  std::optional<node::Box<ty::Type>> ty;

  void to_tokens(token::TokenStream& out) const;
};
struct ExprClosure {
  std::optional<ty::BoundLifetimes> lifetimes;
  token::TokenStream qualifiers;  // `const`, `static`, `async`, `move` as written
  token::TokenStream or1;         // `|`, or both `|` of `||`
  punctuated::Punctuated<ClosureParam> inputs;
  token::TokenStream or2;         // the closing `|` (empty for `||`)
  ty::ReturnType output;
  ExprBox body;
};
struct ExprConst {
  token::Ident const_token;
  Block block;
};
struct ExprContinue {
  token::Ident continue_token;
  std::optional<lifetime::Lifetime> label;
};
// `a.b`, `a.0`; `a.0.1` is one node whose member is the literal `0.1` as
// the lexer gives it.
struct ExprField {
  ExprBox base;
  token::Punct dot;
  token::TokenTree member;  // identifier or integer (or float) literal
};
struct ExprForLoop {
  std::optional<Label> label;
  token::Ident for_token;
  node::Box<pat::Pat> pat;
  token::Ident in_token;
  ExprBox expr;
  Block body;
};
// An invisible group (a macro_rules fragment) around one expression.
struct ExprGroup {
  token::Group group;
  ExprBox expr;
};
struct ExprIf {
  token::Ident if_token;
  ExprBox cond;
  Block then_branch;
  std::optional<token::Ident> else_token;
  std::optional<ExprBox> else_branch;  // an if or a block
};
struct ExprIndex {
  ExprBox base;
  token::Group bracket;
  ExprBox index;
};
struct ExprInfer {
  token::Ident underscore;
};
struct ExprLet {
  token::Ident let_token;
  node::Box<pat::Pat> pat;
  token::Punct eq;
  ExprBox expr;
};
// A literal token, or `true`/`false`.
struct ExprLit {
  token::TokenTree lit;
};
struct ExprLoop {
  std::optional<Label> label;
  token::Ident loop_token;
  Block body;
};
struct ExprMacro {
  path::Path path;
  token::Punct bang;
  token::Group delimiter;
};
struct Arm {
  std::vector<attr::Attribute> attrs;
  node::Box<pat::Pat> pat;
  std::optional<token::Ident> if_token;
  std::optional<ExprBox> guard;
  token::TokenStream fat_arrow;
  ExprBox body;
  token::TokenStream comma;

  void to_tokens(token::TokenStream& out) const;
};
struct ExprMatch {
  token::Ident match_token;
  ExprBox expr;
  token::Group brace;
  std::vector<Arm> arms;
};
struct ExprMethodCall {
  ExprBox receiver;
  token::Punct dot;
  token::Ident method;
  std::optional<path::AngleBracketedArgs> turbofish;
  token::Group paren;
  punctuated::Punctuated<ExprBox> args;
};
struct ExprParen {
  token::Group paren;
  ExprBox expr;
};
struct ExprPath {
  path::QPath path;
};
struct ExprRange {
  std::optional<ExprBox> start;
  RangeLimits limits;
  token::TokenStream limits_tokens;
  std::optional<ExprBox> end;
};
// `&raw const x`, `&raw mut x`
struct ExprRawAddr {
  token::Punct and_token;
  token::Ident raw;
  token::Ident mutability;
  ExprBox expr;
};
struct ExprReference {
  token::Punct and_token;
  std::optional<token::Ident> mutability;
  ExprBox expr;
};
struct ExprRepeat {
  token::Group bracket;
  ExprBox expr;
  token::Punct semi;
  ExprBox len;
};
struct ExprReturn {
  token::Ident return_token;
  std::optional<ExprBox> expr;
};
struct FieldValue {
  std::vector<attr::Attribute> attrs;
  token::TokenTree member;   // identifier or integer literal
  token::TokenStream colon;  // empty for the shorthand `S { x }`
  std::optional<ExprBox> expr;

  void to_tokens(token::TokenStream& out) const;
};
struct ExprStruct {
  path::QPath path;
  token::Group brace;
  punctuated::Punctuated<FieldValue> fields;
  token::TokenStream dot2;  // attributes and `..`, or empty
  std::optional<ExprBox> rest;
};
struct ExprTry {
  ExprBox expr;
  token::Punct question;
};
struct ExprTuple {
  token::Group paren;
  punctuated::Punctuated<ExprBox> elems;
};
struct ExprUnary {
  UnOp op;
  token::Punct op_token;
  ExprBox expr;
};
struct ExprUnsafe {
  token::Ident unsafe_token;
  Block block;
};
struct ExprWhile {
  std::optional<Label> label;
  token::Ident while_token;
  ExprBox cond;
  Block body;
};

// The alternatives, as a variant whose copy, move and destruction are compiled
// once, in expr.cpp: every file that copies or drops a tree would
// otherwise instantiate them for all alternatives, which dominated the build.
struct ExprKind : std::variant<ExprArray, ExprAssign, ExprAsync, ExprAwait, ExprBinary, ExprBlock, ExprBreak,
                   ExprCall, ExprCast, ExprClosure, ExprConst, ExprContinue, ExprField,
                   ExprForLoop, ExprGroup, ExprIf, ExprIndex, ExprInfer, ExprLet, ExprLit,
                   ExprLoop, ExprMacro, ExprMatch, ExprMethodCall, ExprParen, ExprPath,
                   ExprRange, ExprRawAddr, ExprReference, ExprRepeat, ExprReturn, ExprStruct,
                   ExprTry, ExprTuple, ExprUnary, ExprUnsafe, ExprWhile> {
  using variant::variant;
  using variant::operator=;
  ExprKind(const ExprKind&);
  ExprKind(ExprKind&&) noexcept;
  ExprKind& operator=(const ExprKind&) = delete;
  ExprKind& operator=(ExprKind&&) noexcept;
  ~ExprKind();
};

struct Expr {
  using Kind = ExprKind;

  std::vector<attr::Attribute> attrs;  // outer attributes as written
  Kind kind;

  template <class K>
  const K* get() const {
    return std::get_if<K>(&kind);
  }
  void to_tokens(token::TokenStream& out) const;
};

// Whether the expression ends in a block the way a statement can
// (block, if, match, loop, while, for, unsafe and const blocks): such a
// match arm needs no comma.
bool is_block_like(const Expr& e);

// The expression's outermost cast `EXPR as TYPE`, looking through invisible
// groups but not through parentheses; null when it is none.
const ExprCast* outermost_cast(const Expr& e);

// A whole expression: "expected expression" where none starts.
[[nodiscard]] error::Result<Expr> parse_expr(parse::ParseStream& input);
// An expression in a position where `{` ends it (if/while conditions, match
// scrutinees, for iterators): `S { .. }` is no struct literal there.
[[nodiscard]] error::Result<Expr> parse_expr_no_struct(parse::ParseStream& input);
// `[a, b, ...]` with its outer attributes (kept on the array's Expr): the
// elements split exactly where Rust splits them.
[[nodiscard]] error::Result<Expr> parse_expr_array(parse::ParseStream& input);
// A const generic argument: a literal, `-lit`, `true`/`false` or a block.
[[nodiscard]] error::Result<Expr> parse_const_argument(parse::ParseStream& input);
// `{ ... }`: "expected curly braces".
[[nodiscard]] error::Result<Block> parse_block(parse::ParseStream& input);

}  // namespace rust_syntax::expr
