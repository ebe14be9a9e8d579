#include "macros-core/src/derives/row.hpp"

#include <string>
#include <utility>
#include <vector>

#include "macros-core/src/derives/mod.hpp"
#include "macros-core/src/derives/scaffold.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/node.hpp"
#include "rust-syntax/src/quote.hpp"
#include "support/fatal.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives::row {
namespace {
using namespace rust_syntax;
using quote::quote;
using token::TokenStream;

inline constexpr quote::Template TRAIT = "::vorn::FromRow<#lt, R>";
// `#body` is the function's braces, a group made of the body's tokens as
// they are (a template group would copy every one of them).
inline constexpr quote::Template ITEMS = R"(
    fn from_row(#row: &#lt R) -> ::vorn::Result<Self> #body
)";

// A failed conversion becomes the column's decode error.
inline constexpr quote::Template CONVERSION_ERROR = R"(
    |e| {
        #[allow(unreachable_code)]
        ::vorn::Error::ColumnDecode {
            index: #column.to_string(),
            source: vorn::__spec_error!(e),
        }
    }
)";

inline constexpr quote::Template FLATTEN_TRY_FROM = R"(
    <#t as ::vorn::FromRow<#lt, R>>::from_row(__row).and_then(|v| {
        <#ty as ::std::convert::TryFrom::<#t>>::try_from(v).map_err(#err)
    })
)";

inline constexpr quote::Template JSON_NULLABLE = R"(
    __row.try_get::<::core::option::Option<::vorn::types::Json<_>>, _>(#column).map(|x| x.and_then(|y| y.0))
)";

inline constexpr quote::Template TRY_FROM = R"(
    __row.try_get(#column).and_then(|v| {
        <#ty as ::std::convert::TryFrom::<#t>>::try_from(v).map_err(#err)
    })
)";

inline constexpr quote::Template JSON_TRY_FROM = R"(
    __row.try_get::<::vorn::types::Json<_>, _>(#column).and_then(|v| {
        <#ty as ::std::convert::TryFrom::<#t>>::try_from(v.0).map_err(#err)
    })
)";

// A missing column takes the field type's default (`#[vorn(default)]` on
// the field) ...
inline constexpr quote::Template READ_OR_DEFAULT = R"(
    let #id: #ty = #expr.or_else(|e| match e {
        ::vorn::Error::ColumnNotFound(_) => {
            ::std::result::Result::Ok(Default::default())
        },
        e => ::std::result::Result::Err(e)
    })?;
)";

// ... or the field of the struct's default (`#[vorn(default)]` on the struct).
inline constexpr quote::Template READ_OR_STRUCT_DEFAULT = R"(
    let #id: #ty = #expr.or_else(|e| match e {
        ::vorn::Error::ColumnNotFound(_) => {
            ::std::result::Result::Ok(__default.#id)
        },
        e => ::std::result::Result::Err(e)
    })?;
)";

// A named struct's body is its default statement, if any, each field's
// statement, then this; put together by appending each piece where it goes
// (a template over a list of the statements would copy every one of their
// tokens).
inline constexpr quote::Template NAMED_RESULT = R"(
    ::std::result::Result::Ok(#ident { #(#fields),* })
)";

// The implementation's generics: the struct's own with `R: ::vorn::Row`
// and, when the struct has no lifetime to read the row with, a new `'a` in
// front. `lt` is that row lifetime.
struct RowGenerics {
  scaffold::ImplGenerics generics;
  TokenStream lt;
  bool own_lt = false;  // the struct's own, not the added `'a`
  // `: ::vorn::decode::Decode<LT, R::Database>`, made once for the fields.
  TokenStream decode_bound;
};

const TokenStream& added_lt() {
  static const TokenStream a = quote("'a");  // fixed: see scaffold.hpp
  return a;
}

RowGenerics row_generics(const DeriveInput& input) {
  RowGenerics out{scaffold::ImplGenerics(input.generics), {}, false, {}};
  const generics::LifetimeParam* own = input.generics.first_lifetime();
  static const TokenStream row = quote("R: ::vorn::Row");  // fixed: see scaffold.hpp
  out.generics.insert_front(row);
  if (own) {
    out.lt = to_tokens::to_token_stream(own->lifetime);
    out.own_lt = true;
  } else {
    out.lt = added_lt();
    out.generics.insert_front(out.lt);
  }
  return out;
}

// A template whose one binding is `#lt`, the row lifetime: `for_added` is
// it expanded once with the added `'a` (the usual case, a struct without a
// lifetime of its own); any other lifetime is expanded at each use.
TokenStream over_lt(const RowGenerics& g, quote::Template tmpl, const TokenStream& for_added) {
  return g.own_lt ? quote(tmpl, {{"lt", g.lt}}) : for_added;
}

void add(RowGenerics& g, TokenStream predicate) { g.generics.push_predicate(std::move(predicate)); }

// `T: Decode<LT, R::Database>` and `T: Type<R::Database>` (push_bounded):
// the Type bound expanded once, the Decode bound once per input.
void add_decode_and_type(RowGenerics& g, const TokenStream& ty) {
  static constexpr quote::Template kDecode = ": ::vorn::decode::Decode<#lt, R::Database>";
  static const TokenStream decode_added = quote(kDecode, {{"lt", added_lt()}});
  if (g.decode_bound.empty()) g.decode_bound = over_lt(g, kDecode, decode_added);
  static const TokenStream is_type = quote(": ::vorn::types::Type<R::Database>");
  g.generics.push_bounded(ty, g.decode_bound);
  g.generics.push_bounded(ty, is_type);
}

TokenStream impl_tokens(const DeriveInput& input, RowGenerics& g, std::string_view row,
                        TokenStream body) {
  token::Ident row_ident{std::string(row), false, token::Span::call_site()};
  const token::Group braces(token::Delimiter::Brace, std::move(body));
  TokenStream items = quote(ITEMS, {{"row", std::move(row_ident)}, {"lt", g.lt}, {"body", braces}});
  static const TokenStream trait_added = quote(TRAIT, {{"lt", added_lt()}});
  return scaffold::implementation(input, g.generics, over_lt(g, TRAIT, trait_added), std::move(items));
}

// `__row.try_get("column")`, the commonest read: the part without bindings
// expanded once (see scaffold.hpp), the column's literal put into its
// parentheses; the tokens the template `__row.try_get(#column)` gives.
TokenStream plain_read(const token::Literal& column) {
  static const TokenStream head = quote("__row.try_get");
  TokenStream out = head;
  TokenStream arg;
  arg.push(column);
  out.push(token::Group(token::Delimiter::Parenthesis, std::move(arg)));
  return out;
}

// `let #id: #ty = #expr?;`, the commonest statement, put together from its
// fixed pieces expanded once (see scaffold.hpp) at the end of `out`: the
// template's tokens, its `?` Joint before the `;`.
void append_plain_statement(TokenStream& out, const token::Ident& id, const TokenStream& ty,
                            TokenStream expr) {
  static const TokenStream let = quote("let"), colon = quote(":"), eq = quote("="), end = quote("?;");
  out.reserve_more(6 + ty.size() + expr.size());
  out.extend(let);
  out.push(id);
  out.extend(colon);
  out.extend(ty);
  out.extend(eq);
  out.extend(std::move(expr));
  out.extend(end);
}

// The read expression of a field that is not skipped (its type printed,
// `ty`), adding its predicates.
TokenStream read_expression(RowGenerics& g, const TokenStream& ty,
                            const attributes::VornChildAttributes& child,
                            const token::Literal& column) {
  using attributes::JsonAttribute;
  const TokenStream& lt = g.lt;
  auto err = [&] { return quote(CONVERSION_ERROR, {{"column", column}}); };
  if (child.flatten) {
    if (!child.try_from) {
      add(g, quote("#ty: ::vorn::FromRow<#lt, R>", {{"ty", ty}, {"lt", lt}}));
      return quote("<#ty as ::vorn::FromRow<#lt, R>>::from_row(__row)", {{"ty", ty}, {"lt", lt}});
    }
    const TokenStream t = to_tokens::to_token_stream(*child.try_from);
    add(g, quote("#t: ::vorn::FromRow<#lt, R>", {{"t", t}, {"lt", lt}}));
    return quote(FLATTEN_TRY_FROM, {{"t", t}, {"lt", lt}, {"ty", ty}, {"err", err()}});
  }
  if (!child.try_from) {
    if (!child.json) {
      add_decode_and_type(g, ty);
      return plain_read(column);
    }
    if (*child.json == JsonAttribute::NonNullable) {
      add_decode_and_type(g, quote("::vorn::types::Json<#ty>", {{"ty", ty}}));
      return quote("__row.try_get::<::vorn::types::Json<_>, _>(#column).map(|x| x.0)",
                   {{"column", column}});
    }
    // Spaced so that every `<` and `>` is Alone, as the parsed type prints.
    add_decode_and_type(g, quote("::core::option::Option< ::vorn::types::Json<#ty> >", {{"ty", ty}}));
    return quote(JSON_NULLABLE, {{"column", column}});
  }
  const TokenStream t = to_tokens::to_token_stream(*child.try_from);
  if (!child.json) {
    add_decode_and_type(g, t);
    return quote(TRY_FROM, {{"column", column}, {"ty", ty}, {"t", t}, {"err", err()}});
  }
  if (*child.json == JsonAttribute::NonNullable) {
    add_decode_and_type(g, quote("::vorn::types::Json<#t>", {{"t", t}}));
    return quote(JSON_TRY_FROM, {{"column", column}, {"ty", ty}, {"t", t}, {"err", err()}});
  }
  vorn_support::fatal("Cannot use both try from and json nullable");
}

}  // namespace

// Does not go through dispatch_by_shape, because tuple structs of any length are accepted here.
// The shape is tested before any attribute is parsed, so on an enum the shape error is the one
// reported.
Tokens expand_derive_from_row(const DeriveInput& input) {
  if (const auto* s = std::get_if<derive::DataStruct>(&input.data)) {
    switch (s->fields.kind) {
      case derive::Fields::Kind::Named:
        return expand_derive_from_row_struct(input, s->fields.fields);
      case derive::Fields::Kind::Unnamed:
        return expand_derive_from_row_struct_unnamed(input, s->fields.fields);
      case derive::Fields::Kind::Unit:
        return std::unexpected(input.error("unit structs are not supported"));
    }
  }
  if (std::holds_alternative<derive::DataEnum>(input.data))
    return std::unexpected(input.error("enums are not supported"));
  return std::unexpected(input.error("unions are not supported"));
}

Tokens expand_derive_from_row_struct(const DeriveInput& input,
                                     const attributes::FieldList& fields) {
  RowGenerics g = row_generics(input);
  static constexpr quote::Template kStrIndex = "&#lt ::std::primitive::str: ::vorn::ColumnIndex<R>";
  static const TokenStream str_index_added = quote(kStrIndex, {{"lt", added_lt()}});
  add(g, over_lt(g, kStrIndex, str_index_added));
  const attributes::VornContainerAttributes attrs =
      TRY(attributes::parse_container_attributes(input.attrs));

  TokenStream body;
  // About as many trees as a plain field's statement takes, for each.
  body.reserve_more(16 * fields.size() + 16);
  if (attrs.default_) {
    // With the type's own arguments: `Page<T>: Default`, not `Page: Default`,
    // which would not name a type for a generic struct.
    add(g, quote("#ident #type_generics: ::std::default::Default",
                 {{"ident", input.ident}, {"type_generics", generics::type_generics(input.generics)}}));
    body.extend(quote("let __default = #ident::default();", {{"ident", input.ident}}));
  }

  std::vector<token::TokenTree> idents;
  idents.reserve(fields.size());
  for (const auto& item : fields) {
    const derive::Field& field = item;
    const token::Ident& id = *field.ident;
    const TokenStream ty = to_tokens::to_token_stream(field.ty);
    idents.push_back(id);
    const attributes::VornChildAttributes child = TRY(attributes::parse_child_attributes(field.attrs));
    if (child.skip) {
      body.extend(quote("let #id: #ty = Default::default();", {{"id", id}, {"ty", ty}}));
      continue;
    }
    std::string name = child.rename ? *child.rename
                       : attrs.rename_all ? rename_all(id.name, *attrs.rename_all)
                                          : id.name;
    const token::Literal column = literal::lit_str(name);
    TokenStream expr = read_expression(g, ty, child, column);
    if (child.default_) {
      body.extend(quote(READ_OR_DEFAULT, {{"id", id}, {"ty", ty}, {"expr", std::move(expr)}}));
    } else if (attrs.default_) {
      body.extend(quote(READ_OR_STRUCT_DEFAULT, {{"id", id}, {"ty", ty}, {"expr", std::move(expr)}}));
    } else {
      append_plain_statement(body, id, ty, std::move(expr));
    }
  }
  body.extend(quote(NAMED_RESULT, {{"ident", input.ident}, {"fields", idents}}));
  return impl_tokens(input, g, "__row", std::move(body));
}

Tokens expand_derive_from_row_struct_unnamed(const DeriveInput& input,
                                             const attributes::FieldList& fields) {
  RowGenerics g = row_generics(input);
  static const TokenStream column_index = quote("::std::primitive::usize: ::vorn::ColumnIndex<R>");
  add(g, column_index);
  std::vector<token::Literal> indexes;
  for (const auto& item : fields) {
    add_decode_and_type(g, to_tokens::to_token_stream(item.ty));
    indexes.push_back(literal::lit_uint(indexes.size(), "usize"));
  }
  TokenStream body;
  if (indexes.empty()) {
    body = quote("::std::result::Result::Ok(#ident())", {{"ident", input.ident}});
  } else {
    body = quote("::std::result::Result::Ok(#ident(#(row.try_get(#indexes)?),*))",
                 {{"ident", input.ident}, {"indexes", indexes}});
  }
  return impl_tokens(input, g, "row", std::move(body));
}

}  // namespace vorn_macros_core::derives::row
