#pragma once
// `node`: what every syntax-tree node family (paths, types, patterns,
// expressions, generics) builds on and none of them owns: the immutable box
// that makes recursive nodes cheap to copy, the recursion bound all their
// parsers share, and the helper that rebuilds a group around new contents.
// The nodes themselves live in one header per family (path.hpp, ty.hpp, ...).
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::node {

// A shared, immutable node: copying a tree copies pointers. Nodes are never
// changed in place; a rewrite builds a new node around the parts it keeps.
template <class T>
class Box {
 public:
  Box(T value) : p_(std::make_shared<const T>(std::move(value))) {}
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  void to_tokens(token::TokenStream& out) const { p_->to_tokens(out); }

 private:
  std::shared_ptr<const T> p_;
};

// ---- recursion bound --------------------------------------------------------

// Nesting depth allowed to the node parsers, counted over all of them on this
// thread: deeper input is refused with an error instead of exhausting the
// compiler's stack. Chains built in loops (`a.b().c()`, `a + b + c`) count
// their length too, since printing and dropping such a tree recurses along
// it.
inline constexpr std::size_t max_depth = 128;

class DepthGuard {
 public:
  // Takes `units` of depth for the guard's lifetime.
  explicit DepthGuard(std::size_t units = 1);
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  // Takes one more unit (a chain growing by one link).
  void add();
  bool exceeded() const;

 private:
  std::size_t units_;
};

// "nesting too deep to parse", at the next token.
error::Error too_deep(const parse::ParseStream& input);

// ---- tokens -----------------------------------------------------------------

// A group with the delimiter and the three spans of `original` around new
// contents.
token::Group regroup(const token::Group& original, token::TokenStream contents);

}  // namespace rust_syntax::node
