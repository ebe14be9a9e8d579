// Printing expressions back as the tokens they were read from.
#include "rust-syntax/src/expr.hpp"

namespace rust_syntax::expr {
using namespace rust_syntax::token;
using node::regroup;

void Label::to_tokens(TokenStream& out) const {
  name.to_tokens(out);
  out.push(colon);
}

// An untyped parameter has an empty colon stream and no type, so `|x|` prints just its pattern.
// Each part is printed on its own, so colon and ty must be set or cleared together.
void ClosureParam::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  to_tokens::append(out, pat);
  out.extend(colon);
  to_tokens::append(out, ty);
}

// The comma is kept with its arm because it is optional after a block body: `A => {}` can print
// without one and `A => 1,` with it. Nothing here adds a missing comma.
void Arm::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  to_tokens::append(out, pat);
  to_tokens::append(out, if_token);
  to_tokens::append(out, guard);
  out.extend(fat_arrow);
  to_tokens::append(out, body);
  out.extend(comma);
}

// The value is printed whenever it is present, so the shorthand `S { x }` needs expr empty as well
// as colon.
void FieldValue::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  out.push(member);
  out.extend(colon);
  to_tokens::append(out, expr);
}

namespace {

// Visitor with one overload per alternative of ExprKind; a new alternative without an overload
// fails to compile at the std::visit in Expr::to_tokens. Child expressions go back through their
// own to_tokens, so the printing recurses along the tree. No parentheses are added: an addition
// placed directly under a multiplication prints as `a + b * c`, which reads back as another tree,
// so a tree built by hand needs its ExprParen nodes.
struct Printer {
  TokenStream& out;

  // regroup puts the tokens printed from elems inside the stored bracket, so a change to elems is
  // what shows in the output. The other delimited nodes below work the same way.
  void operator()(const ExprArray& e) { out.push(regroup(e.bracket, to_tokens::to_token_stream(e.elems))); }
  void operator()(const ExprAssign& e) {
    to_tokens::append(out, e.left);
    out.push(e.eq);
    to_tokens::append(out, e.right);
  }
  void operator()(const ExprAsync& e) {
    out.push(e.async_token);
    to_tokens::append(out, e.capture);
    e.block.to_tokens(out);
  }
  void operator()(const ExprAwait& e) {
    to_tokens::append(out, e.base);
    out.push(e.dot);
    out.push(e.await_token);
  }
  // op_tokens is printed and op is not read, so changing the operator means replacing both. It is
  // a stream because an operator can be several puncts, three for `<<=`.
  void operator()(const ExprBinary& e) {
    to_tokens::append(out, e.left);
    out.extend(e.op_tokens);
    to_tokens::append(out, e.right);
  }
  void operator()(const ExprBlock& e) {
    to_tokens::append(out, e.label);
    e.block.to_tokens(out);
  }
  void operator()(const ExprBreak& e) {
    out.push(e.break_token);
    to_tokens::append(out, e.label);
    to_tokens::append(out, e.expr);
  }
  void operator()(const ExprCall& e) {
    to_tokens::append(out, e.func);
    out.push(regroup(e.paren, to_tokens::to_token_stream(e.args)));
  }
  void operator()(const ExprCast& e) {
    to_tokens::append(out, e.expr);
    out.push(e.as_token);
    to_tokens::append(out, e.ty);
  }
  // For `|| x` both bars are in or1 and or2 is empty; for `|a| a` each holds one bar, with the
  // inputs between them.
  void operator()(const ExprClosure& e) {
    to_tokens::append(out, e.lifetimes);
    out.extend(e.qualifiers);
    out.extend(e.or1);
    e.inputs.to_tokens(out);
    out.extend(e.or2);
    e.output.to_tokens(out);
    to_tokens::append(out, e.body);
  }
  void operator()(const ExprConst& e) {
    out.push(e.const_token);
    e.block.to_tokens(out);
  }
  void operator()(const ExprContinue& e) {
    out.push(e.continue_token);
    to_tokens::append(out, e.label);
  }
  void operator()(const ExprField& e) {
    to_tokens::append(out, e.base);
    out.push(e.dot);
    out.push(e.member);
  }
  void operator()(const ExprForLoop& e) {
    to_tokens::append(out, e.label);
    out.push(e.for_token);
    to_tokens::append(out, e.pat);
    out.push(e.in_token);
    to_tokens::append(out, e.expr);
    e.body.to_tokens(out);
  }
  // Keeping the invisible group keeps the grouping of the fragment: `1 + 2` passed into `$a * 2`
  // still multiplies the whole sum.
  void operator()(const ExprGroup& e) { out.push(regroup(e.group, to_tokens::to_token_stream(e.expr))); }
  // An `else if` is another ExprIf in else_branch and prints by recursion. The else token and the
  // branch are appended separately, so they must be present or absent together.
  void operator()(const ExprIf& e) {
    out.push(e.if_token);
    to_tokens::append(out, e.cond);
    e.then_branch.to_tokens(out);
    to_tokens::append(out, e.else_token);
    to_tokens::append(out, e.else_branch);
  }
  void operator()(const ExprIndex& e) {
    to_tokens::append(out, e.base);
    out.push(regroup(e.bracket, to_tokens::to_token_stream(e.index)));
  }
  void operator()(const ExprInfer& e) { out.push(e.underscore); }
  void operator()(const ExprLet& e) {
    out.push(e.let_token);
    to_tokens::append(out, e.pat);
    out.push(e.eq);
    to_tokens::append(out, e.expr);
  }
  void operator()(const ExprLit& e) { out.push(e.lit); }
  void operator()(const ExprLoop& e) {
    to_tokens::append(out, e.label);
    out.push(e.loop_token);
    e.body.to_tokens(out);
  }
  // The arguments are not parsed into nodes, so the group goes out exactly as stored.
  void operator()(const ExprMacro& e) {
    e.path.to_tokens(out);
    out.push(e.bang);
    out.push(e.delimiter);
  }
  void operator()(const ExprMatch& e) {
    out.push(e.match_token);
    to_tokens::append(out, e.expr);
    // The arms are collected in a stream of their own because they belong inside the brace, not
    // after it in out.
    TokenStream arms;
    for (const Arm& a : e.arms) a.to_tokens(arms);
    out.push(regroup(e.brace, std::move(arms)));
  }
  void operator()(const ExprMethodCall& e) {
    to_tokens::append(out, e.receiver);
    out.push(e.dot);
    out.push(e.method);
    to_tokens::append(out, e.turbofish);
    out.push(regroup(e.paren, to_tokens::to_token_stream(e.args)));
  }
  void operator()(const ExprParen& e) { out.push(regroup(e.paren, to_tokens::to_token_stream(e.expr))); }
  void operator()(const ExprPath& e) { e.path.to_tokens(out); }
  // Either end may be missing, and a bare `..` prints limits_tokens alone. As with binary
  // operators, the enum beside the tokens is not consulted.
  void operator()(const ExprRange& e) {
    to_tokens::append(out, e.start);
    out.extend(e.limits_tokens);
    to_tokens::append(out, e.end);
  }
  void operator()(const ExprRawAddr& e) {
    out.push(e.and_token);
    out.push(e.raw);
    out.push(e.mutability);
    to_tokens::append(out, e.expr);
  }
  void operator()(const ExprReference& e) {
    out.push(e.and_token);
    to_tokens::append(out, e.mutability);
    to_tokens::append(out, e.expr);
  }
  void operator()(const ExprRepeat& e) {
    TokenStream inner = to_tokens::to_token_stream(e.expr);
    inner.push(e.semi);
    to_tokens::append(inner, e.len);
    out.push(regroup(e.bracket, std::move(inner)));
  }
  void operator()(const ExprReturn& e) {
    out.push(e.return_token);
    to_tokens::append(out, e.expr);
  }
  // The fields, `..` and the base expression share one brace. In `S { a: 1, ..b }` the comma
  // before `..` has to be the trailing separator of fields, since none is added here.
  void operator()(const ExprStruct& e) {
    e.path.to_tokens(out);
    TokenStream inner = to_tokens::to_token_stream(e.fields);
    inner.extend(e.dot2);
    to_tokens::append(inner, e.rest);
    out.push(regroup(e.brace, std::move(inner)));
  }
  void operator()(const ExprTry& e) {
    to_tokens::append(out, e.expr);
    out.push(e.question);
  }
  // The comma of a one-element tuple `(a,)` is the trailing separator in elems; without it the
  // output would read back as a parenthesized expression.
  void operator()(const ExprTuple& e) { out.push(regroup(e.paren, to_tokens::to_token_stream(e.elems))); }
  void operator()(const ExprUnary& e) {
    out.push(e.op_token);
    to_tokens::append(out, e.expr);
  }
  void operator()(const ExprUnsafe& e) {
    out.push(e.unsafe_token);
    e.block.to_tokens(out);
  }
  void operator()(const ExprWhile& e) {
    to_tokens::append(out, e.label);
    out.push(e.while_token);
    to_tokens::append(out, e.cond);
    e.body.to_tokens(out);
  }
};

}  // namespace

void Expr::to_tokens(TokenStream& out) const {
  to_tokens::append(out, attrs);
  std::visit(Printer{out}, kind);
}

}  // namespace rust_syntax::expr
