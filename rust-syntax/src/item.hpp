#pragma once
// Function items:
//
//   #[attr] pub const async unsafe extern "C" fn name<'a, T>(params) -> R where T: X { ... }
//
// Outer attributes, visibility, the qualifiers in the order Rust requires
// them, `fn`, the name, generics with the where clause, the parameters
// exactly as written (attributes, patterns, the `self` forms, a C variadic
// `...`, a trailing comma), the return type and the block. Every node prints
// back token for token.
#include <optional>
#include <variant>
#include <vector>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/lifetime.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/pat.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/token.hpp"
#include "rust-syntax/src/ty.hpp"

namespace rust_syntax::item {

using Visibility = derive::Visibility;

// `self`, `mut self`, `&self`, `&'a mut self`, `self: Box<Self>`.
struct Receiver {
  std::vector<attr::Attribute> attrs;
  std::optional<token::Punct> reference;  // `&`
  std::optional<lifetime::Lifetime> lifetime;
  std::optional<token::Ident> mutability;
  token::Ident self_token;
  std::optional<token::Punct> colon;
  std::optional<node::Box<ty::Type>> ty;  // with `: Type`

  void to_tokens(token::TokenStream& out) const;
};

// `pattern: Type`.
struct PatType {
  std::vector<attr::Attribute> attrs;
  node::Box<pat::Pat> pat;
  token::Punct colon;
  node::Box<ty::Type> ty;

  void to_tokens(token::TokenStream& out) const;
};

// `...` of a C-variadic foreign function, with an optional `name:` before it.
struct Variadic {
  std::vector<attr::Attribute> attrs;
  token::TokenStream pat;  // `args:`, or empty
  token::TokenStream dots;

  void to_tokens(token::TokenStream& out) const;
};

struct FnArg {
  std::variant<Receiver, PatType, Variadic> kind;

  template <class K>
  const K* get() const {
    return std::get_if<K>(&kind);
  }
  void to_tokens(token::TokenStream& out) const;
};

// `extern` and its optional ABI string.
struct Abi {
  token::Ident extern_token;
  std::optional<token::Literal> name;

  void to_tokens(token::TokenStream& out) const;
};

struct Signature {
  std::optional<token::Ident> constness;
  std::optional<token::Ident> asyncness;
  std::optional<token::Ident> unsafety;
  std::optional<Abi> abi;
  token::Ident fn_token;
  token::Ident ident;
  generics::Generics generics;  // the where clause included
  token::Group paren;           // the parameters' parentheses, contents as written
  punctuated::Punctuated<FnArg> inputs;
  ty::ReturnType output;

  // `const async unsafe extern "abi" fn name<...>(...) -> R where ...`
  void to_tokens(token::TokenStream& out) const;
};

struct ItemFn {
  std::vector<attr::Attribute> attrs;
  Visibility vis;
  Signature sig;
  expr::Block block;

  void to_tokens(token::TokenStream& out) const;
};

// One function item.
[[nodiscard]] error::Result<ItemFn> parse_item_fn(parse::ParseStream& input);
// One parameter.
[[nodiscard]] error::Result<FnArg> parse_fn_arg(parse::ParseStream& input);

}  // namespace rust_syntax::item
