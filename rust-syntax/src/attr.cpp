/*
 * Reads attributes and their meta syntax from a token stream and writes them back. The two
 * collecting functions take the leading punctuation and the bracket group without interpreting
 * what is inside. A caller then asks an Attribute for path_is or parse_meta, which open a new
 * stream over the bracket's contents. Malformed meta syntax therefore surfaces in parse_meta, not
 * while attributes are collected.
 */
#include "rust-syntax/src/attr.hpp"

#include "support/try.hpp"

namespace rust_syntax::attr {
using token::Delimiter;

namespace {

// `#` then, for an inner attribute, `!`, then a bracket group.
bool peek_attribute(const parse::ParseStream& input, bool inner) {
  // Looks ahead on a fork, so input stays in place when no attribute follows. With inner false,
  // `#![x]` is turned down because `!` and not the bracket comes after `#`.
  parse::ParseStream ahead = input.fork();
  auto pound = ahead.next_punct();
  if (!pound || pound->ch != '#') return false;
  if (inner) {
    auto bang = ahead.next_punct();
    if (!bang || bang->ch != '!') return false;
  }
  return ahead.peek_group(Delimiter::Bracket) != nullptr;
}

error::Result<std::vector<Attribute>> parse_attributes(parse::ParseStream& input, bool inner) {
  std::vector<Attribute> out;
  while (peek_attribute(input, inner)) {
    // These dereferences rely on the loop condition, which has just seen the same tokens.
    Attribute a{*input.next_punct(), std::nullopt, {}};
    if (inner) a.bang = *input.next_punct();
    a.brackets = TRY(input.parse_delimited(Delimiter::Bracket)).group;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

const path::Path& Meta::path() const {
  return std::visit(
      [](const auto& m) -> const path::Path& {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, path::Path>) {
          return m;
        } else {
          return m.path;
        }
      },
      kind);
}

void MetaList::to_tokens(token::TokenStream& out) const {
  path.to_tokens(out);
  out.push(group);
}

void MetaNameValue::to_tokens(token::TokenStream& out) const {
  path.to_tokens(out);
  out.push(eq);
  value.to_tokens(out);
}

void Meta::to_tokens(token::TokenStream& out) const {
  std::visit([&](const auto& m) { m.to_tokens(out); }, kind);
}

error::Result<Meta> parse_meta(parse::ParseStream& input) {
  path::Path p = TRY(path::parse_path(input, path::PathStyle::Mod));
  for (Delimiter d : {Delimiter::Parenthesis, Delimiter::Bracket, Delimiter::Brace}) {
    if (input.peek_group(d)) {
      token::Group group = TRY(input.parse_delimited(d)).group;
      return Meta{MetaList{std::move(p), std::move(group)}};
    }
  }
  const token::Punct* eq = input.peek_punct();
  // `==` and `=>` also begin with `=`; they are left unread and the path stands alone.
  if (eq && eq->ch == '=' && !input.peek_punct("==") && !input.peek_punct("=>")) {
    token::Punct eq_token = *input.next_punct();
    expr::Expr value = TRY(expr::parse_expr(input));
    return Meta{MetaNameValue{std::move(p), eq_token, std::move(value)}};
  }
  return Meta{std::move(p)};
}

error::Result<punctuated::Punctuated<Meta>> parse_meta_list(parse::ParseStream& input) {
  return parse::parse_terminated(input, parse_meta);
}

error::Result<Meta> Attribute::parse_meta() const {
  parse::ParseStream content(brackets.contents(), brackets.span_close);
  // Qualified because plain parse_meta would name this member function.
  return parse::parse_to_end(content, attr::parse_meta);
}

bool Attribute::path_is(std::string_view name) const {
  parse::ParseStream content(brackets.contents());
  const token::Ident* first = content.peek_ident();
  // A raw `r#test` does not match `test`. Of what follows the name, `::` alone is checked, so
  // `test(...)` matches and `test::x` does not.
  if (!first || first->raw || first->name != name) return false;
  content.next_ident();
  return !content.peek_punct("::");
}

void Attribute::to_tokens(token::TokenStream& out) const {
  out.push(pound);
  if (bang) out.push(*bang);
  out.push(brackets);
}

error::Result<std::vector<Attribute>> parse_outer_attributes(parse::ParseStream& input) {
  return parse_attributes(input, false);
}

error::Result<std::vector<Attribute>> parse_inner_attributes(parse::ParseStream& input) {
  return parse_attributes(input, true);
}

}  // namespace rust_syntax::attr
