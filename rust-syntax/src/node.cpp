/*
 * Counts nesting depth per thread through scoped guards, so separate parsers share one limit, and
 * rebuilds groups with their spans.
 */
#include "rust-syntax/src/node.hpp"

#include <fmt/format.h>

namespace rust_syntax::node {
using namespace rust_syntax::token;

namespace {
thread_local std::size_t depth = 0;
}

DepthGuard::DepthGuard(std::size_t units) : units_(units) { depth += units; }
// Gives back the units gained through add() as well.
DepthGuard::~DepthGuard() { depth -= units_; }
void DepthGuard::add() {
  ++units_;
  ++depth;
}
// A depth of 128 still passes; 129 is too deep.
bool DepthGuard::exceeded() const { return depth > max_depth; }

error::Error too_deep(const parse::ParseStream& input) {
  return input.error("nesting too deep to parse");
}

Group regroup(const Group& original, TokenStream contents) {
  Group g(original.delimiter, std::move(contents), original.span);
  g.span_open = original.span_open;
  g.span_close = original.span_close;
  return g;
}

}  // namespace rust_syntax::node
