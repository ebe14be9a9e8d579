#pragma once
// Types: paths with generic arguments, references, raw pointers, tuples,
// slices and arrays, `_`, `!`, `fn` pointers, `dyn`/`impl` bounds, macros,
// and the invisible groups of macro_rules fragments (kept as a group node).
//
// `allow_plus` is the grammar's restriction on `+`: after `&`, `*`, `as`
// and `->` of a fn pointer a type stops before `+` (`&dyn A + B` is an
// error, `x as u8 + 1` adds), elsewhere `dyn A + B` takes the bounds.
#include <optional>
#include <variant>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/lifetime.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/path.hpp"
#include "rust-syntax/src/token.hpp"

namespace rust_syntax::ty {

// `for<'a, 'b>`
struct BoundLifetimes {
  token::Ident for_token;
  token::Punct lt;
  punctuated::Punctuated<lifetime::Lifetime> lifetimes;
  token::Punct gt;

  void to_tokens(token::TokenStream& out) const;
};

// `Trait`, `?Sized`, `~const Trait`, `for<'a> Fn(&'a u8)`, `(Trait)`.
struct TraitBound {
  std::optional<token::Group> paren;  // the parentheses of `(Trait)`
  token::TokenStream modifier;        // `?`, `~ const`, `const`, `async`, or empty
  std::optional<BoundLifetimes> lifetimes;
  path::Path path;

  void to_tokens(token::TokenStream& out) const;
};

// `use<'a, T>`: the captured parameters as written.
struct PreciseCapture {
  token::Ident use_token;
  token::Punct lt;
  punctuated::Punctuated<token::TokenStream> params;
  token::Punct gt;

  void to_tokens(token::TokenStream& out) const;
};

struct TypeParamBound {
  std::variant<TraitBound, lifetime::Lifetime, PreciseCapture> kind;

  void to_tokens(token::TokenStream& out) const;
};

// `-> T`, or nothing (`arrow` empty, no type).
struct ReturnType {
  token::TokenStream arrow;
  std::optional<node::Box<Type>> ty;

  void to_tokens(token::TokenStream& out) const;
};

struct TypeArray {
  token::Group bracket;
  node::Box<Type> elem;
  token::Punct semi;
  node::Box<expr::Expr> len;
};
struct BareFnArg {
  std::vector<attr::Attribute> attrs;
  token::TokenStream name;  // `name :` or `_ :`, or empty
  node::Box<Type> ty;

  void to_tokens(token::TokenStream& out) const;
};
// `for<'a> unsafe extern "C" fn(A, b: B, ...) -> R`
struct TypeBareFn {
  std::optional<BoundLifetimes> lifetimes;
  std::optional<token::Ident> unsafety;
  token::TokenStream abi;  // `extern` and its optional name literal
  token::Ident fn_token;
  token::Group paren;
  punctuated::Punctuated<BareFnArg> inputs;
  token::TokenStream variadic;  // attributes, optional `name :`, `...`
  ReturnType output;
};
struct TypeGroup {
  token::Group group;
  node::Box<Type> elem;
};
struct TypeImplTrait {
  token::Ident impl_token;
  punctuated::Punctuated<TypeParamBound> bounds;  // separated by `+`
};
struct TypeInfer {
  token::Ident underscore;
};
struct TypeMacro {
  path::Path path;
  token::Punct bang;
  token::Group delimiter;
};
struct TypeNever {
  token::Punct bang;
};
struct TypeParen {
  token::Group paren;
  node::Box<Type> elem;
};
struct TypePath {
  path::QPath path;
};
struct TypePtr {
  token::Punct star;
  token::Ident mutability;  // `const` or `mut`
  node::Box<Type> elem;
};
struct TypeReference {
  token::Punct and_token;
  std::optional<lifetime::Lifetime> lifetime;
  std::optional<token::Ident> mutability;
  node::Box<Type> elem;
};
struct TypeSlice {
  token::Group bracket;
  node::Box<Type> elem;
};
// `dyn A + B`, or a bare `A + B`.
struct TypeTraitObject {
  std::optional<token::Ident> dyn_token;
  punctuated::Punctuated<TypeParamBound> bounds;  // separated by `+`
};
struct TypeTuple {
  token::Group paren;
  punctuated::Punctuated<node::Box<Type>> elems;
};

// The alternatives, as a variant whose copy, move and destruction are compiled
// once, in ty.cpp: every file that copies or drops a tree would
// otherwise instantiate them for all alternatives, which dominated the build.
struct TypeKind : std::variant<TypeArray, TypeBareFn, TypeGroup, TypeImplTrait, TypeInfer, TypeMacro, TypeNever,
               TypeParen, TypePath, TypePtr, TypeReference, TypeSlice, TypeTraitObject, TypeTuple> {
  using variant::variant;
  using variant::operator=;
  TypeKind(const TypeKind&);
  TypeKind(TypeKind&&) noexcept;
  TypeKind& operator=(const TypeKind&);
  TypeKind& operator=(TypeKind&&) noexcept;
  ~TypeKind();
};

struct Type {
  TypeKind kind;

  template <class K>
  const K* get() const {
    return std::get_if<K>(&kind);
  }
  void to_tokens(token::TokenStream& out) const;
};

// `_`, looking through invisible groups (a macro_rules `$t:ty` of `_`).
bool is_infer(const Type& ty);

// "expected type" where none starts.
[[nodiscard]] error::Result<Type> parse_type(parse::ParseStream& input, bool allow_plus = true);
// `-> T` if there (the fn-pointer and `Fn()` forms take `allow_plus = false`).
[[nodiscard]] error::Result<ReturnType> parse_return_type(parse::ParseStream& input,
                                                          bool allow_plus);
// One bound, and bounds separated by `+` (a trailing `+` allowed).
[[nodiscard]] error::Result<TypeParamBound> parse_type_param_bound(parse::ParseStream& input);
[[nodiscard]] error::Result<punctuated::Punctuated<TypeParamBound>> parse_bounds(
    parse::ParseStream& input, bool allow_plus = true);
bool peek_bound_start(const parse::ParseStream& input);
// `for<'a, ...>` if there.
[[nodiscard]] error::Result<std::optional<BoundLifetimes>> parse_bound_lifetimes(
    parse::ParseStream& input);

// The rest of a type whose path is already read (a generic argument starts
// with a path before it is known to be a type): a macro, a bare trait object
// with `+`, or the path type itself.
[[nodiscard]] error::Result<Type> parse_type_after_path(parse::ParseStream& input,
                                                        path::QPath path, bool allow_plus);

}  // namespace rust_syntax::ty
