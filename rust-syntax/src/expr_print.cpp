// Printing expressions back as the tokens they were read from.
#include "rust-syntax/src/expr.hpp"

namespace rust_syntax::expr {
using namespace rust_syntax::token;
using node::regroup;
using node::to_tokens;
using node::tokens_of;

void Label::to_tokens(TokenStream& out) const {
  name.to_tokens(out);
  out.push(colon);
}

void ClosureParam::to_tokens(TokenStream& out) const {
  out.extend(attrs);
  node::to_tokens(pat, out);
  out.extend(colon);
  node::to_tokens(ty, out);
}

void Arm::to_tokens(TokenStream& out) const {
  out.extend(attrs);
  node::to_tokens(pat, out);
  node::to_tokens(if_token, out);
  node::to_tokens(guard, out);
  out.extend(fat_arrow);
  node::to_tokens(body, out);
  out.extend(comma);
}

void FieldValue::to_tokens(TokenStream& out) const {
  out.extend(attrs);
  out.push(member);
  out.extend(colon);
  node::to_tokens(expr, out);
}

namespace {

struct Printer {
  TokenStream& out;

  void operator()(const ExprArray& e) { out.push(regroup(e.bracket, tokens_of(e.elems))); }
  void operator()(const ExprAssign& e) {
    to_tokens(e.left, out);
    out.push(e.eq);
    to_tokens(e.right, out);
  }
  void operator()(const ExprAsync& e) {
    out.push(e.async_token);
    to_tokens(e.capture, out);
    e.block.to_tokens(out);
  }
  void operator()(const ExprAwait& e) {
    to_tokens(e.base, out);
    out.push(e.dot);
    out.push(e.await_token);
  }
  void operator()(const ExprBinary& e) {
    to_tokens(e.left, out);
    out.extend(e.op_tokens);
    to_tokens(e.right, out);
  }
  void operator()(const ExprBlock& e) {
    to_tokens(e.label, out);
    e.block.to_tokens(out);
  }
  void operator()(const ExprBreak& e) {
    out.push(e.break_token);
    to_tokens(e.label, out);
    to_tokens(e.expr, out);
  }
  void operator()(const ExprCall& e) {
    to_tokens(e.func, out);
    out.push(regroup(e.paren, tokens_of(e.args)));
  }
  void operator()(const ExprCast& e) {
    to_tokens(e.expr, out);
    out.push(e.as_token);
    to_tokens(e.ty, out);
  }
  void operator()(const ExprClosure& e) {
    to_tokens(e.lifetimes, out);
    out.extend(e.qualifiers);
    out.extend(e.or1);
    e.inputs.to_tokens(out);
    out.extend(e.or2);
    e.output.to_tokens(out);
    to_tokens(e.body, out);
  }
  void operator()(const ExprConst& e) {
    out.push(e.const_token);
    e.block.to_tokens(out);
  }
  void operator()(const ExprContinue& e) {
    out.push(e.continue_token);
    to_tokens(e.label, out);
  }
  void operator()(const ExprField& e) {
    to_tokens(e.base, out);
    out.push(e.dot);
    out.push(e.member);
  }
  void operator()(const ExprForLoop& e) {
    to_tokens(e.label, out);
    out.push(e.for_token);
    to_tokens(e.pat, out);
    out.push(e.in_token);
    to_tokens(e.expr, out);
    e.body.to_tokens(out);
  }
  void operator()(const ExprGroup& e) { out.push(regroup(e.group, tokens_of(e.expr))); }
  void operator()(const ExprIf& e) {
    out.push(e.if_token);
    to_tokens(e.cond, out);
    e.then_branch.to_tokens(out);
    to_tokens(e.else_token, out);
    to_tokens(e.else_branch, out);
  }
  void operator()(const ExprIndex& e) {
    to_tokens(e.base, out);
    out.push(regroup(e.bracket, tokens_of(e.index)));
  }
  void operator()(const ExprInfer& e) { out.push(e.underscore); }
  void operator()(const ExprLet& e) {
    out.push(e.let_token);
    to_tokens(e.pat, out);
    out.push(e.eq);
    to_tokens(e.expr, out);
  }
  void operator()(const ExprLit& e) { out.push(e.lit); }
  void operator()(const ExprLoop& e) {
    to_tokens(e.label, out);
    out.push(e.loop_token);
    e.body.to_tokens(out);
  }
  void operator()(const ExprMacro& e) {
    e.path.to_tokens(out);
    out.push(e.bang);
    out.push(e.delimiter);
  }
  void operator()(const ExprMatch& e) {
    out.push(e.match_token);
    to_tokens(e.expr, out);
    TokenStream arms;
    for (const Arm& a : e.arms) a.to_tokens(arms);
    out.push(regroup(e.brace, std::move(arms)));
  }
  void operator()(const ExprMethodCall& e) {
    to_tokens(e.receiver, out);
    out.push(e.dot);
    out.push(e.method);
    to_tokens(e.turbofish, out);
    out.push(regroup(e.paren, tokens_of(e.args)));
  }
  void operator()(const ExprParen& e) { out.push(regroup(e.paren, tokens_of(e.expr))); }
  void operator()(const ExprPath& e) { e.path.to_tokens(out); }
  void operator()(const ExprRange& e) {
    to_tokens(e.start, out);
    out.extend(e.limits_tokens);
    to_tokens(e.end, out);
  }
  void operator()(const ExprRawAddr& e) {
    out.push(e.and_token);
    out.push(e.raw);
    out.push(e.mutability);
    to_tokens(e.expr, out);
  }
  void operator()(const ExprReference& e) {
    out.push(e.and_token);
    to_tokens(e.mutability, out);
    to_tokens(e.expr, out);
  }
  void operator()(const ExprRepeat& e) {
    TokenStream inner = tokens_of(e.expr);
    inner.push(e.semi);
    to_tokens(e.len, inner);
    out.push(regroup(e.bracket, std::move(inner)));
  }
  void operator()(const ExprReturn& e) {
    out.push(e.return_token);
    to_tokens(e.expr, out);
  }
  void operator()(const ExprStruct& e) {
    e.path.to_tokens(out);
    TokenStream inner = tokens_of(e.fields);
    inner.extend(e.dot2);
    to_tokens(e.rest, inner);
    out.push(regroup(e.brace, std::move(inner)));
  }
  void operator()(const ExprTry& e) {
    to_tokens(e.expr, out);
    out.push(e.question);
  }
  void operator()(const ExprTuple& e) { out.push(regroup(e.paren, tokens_of(e.elems))); }
  void operator()(const ExprUnary& e) {
    out.push(e.op_token);
    to_tokens(e.expr, out);
  }
  void operator()(const ExprUnsafe& e) {
    out.push(e.unsafe_token);
    e.block.to_tokens(out);
  }
  void operator()(const ExprWhile& e) {
    to_tokens(e.label, out);
    out.push(e.while_token);
    to_tokens(e.cond, out);
    e.body.to_tokens(out);
  }
};

}  // namespace

void Expr::to_tokens(TokenStream& out) const {
  out.extend(attrs);
  std::visit(Printer{out}, kind);
}

}  // namespace rust_syntax::expr
