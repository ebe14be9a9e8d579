#include "rust-syntax/src/attr.hpp"

#include <fmt/format.h>

#include "rust-syntax/src/expr.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "support/try.hpp"

namespace rust_syntax::attr {
using token::Delimiter;

namespace {

// `#`, then `!` for an inner attribute, then a bracket group. With
// Fragments::Stop, a `#` inside an invisible group is not one.
bool peek_attribute(const parse::ParseStream& input, bool inner, Fragments fragments) {
  if (fragments == Fragments::Stop && !(input.peek_tree() && input.peek_tree()->punct())) return false;
  // Most items have no attribute: no fork for them.
  if (const token::Punct* p = input.peek_punct(); !p || p->ch != '#') return false;
  parse::ParseStream ahead = input.fork();
  auto pound = ahead.next_punct();
  if (!pound || pound->ch != '#') return false;
  if (inner) {
    auto bang = ahead.next_punct();
    if (!bang || bang->ch != '!') return false;
  }
  return ahead.peek_group(Delimiter::Bracket) != nullptr;
}

error::Result<std::vector<Attribute>> parse_attributes(parse::ParseStream& input, bool inner,
                                                       Fragments fragments) {
  std::vector<Attribute> out;
  while (peek_attribute(input, inner, fragments)) {
    token::Punct pound = *input.next_punct();
    // A re-emitted `#` never glues to what is printed before it.
    pound.spacing = token::Spacing::Alone;
    std::optional<token::Punct> bang;
    if (inner) bang = *input.next_punct();
    // The group read first: a default one would allocate its empty stream.
    token::Group brackets = TRY(input.parse_delimited(Delimiter::Bracket)).group;
    out.push_back(Attribute{pound, bang, std::move(brackets)});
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
  value->to_tokens(out);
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
  if (eq && eq->ch == '=' && !input.peek_punct("==") && !input.peek_punct("=>")) {
    token::Punct eq_token = *input.next_punct();
    expr::Expr value = TRY(expr::parse_expr(input));
    return Meta{MetaNameValue{std::move(p), eq_token, node::Box<expr::Expr>(std::move(value))}};
  }
  return Meta{std::move(p)};
}

error::Result<punctuated::Punctuated<Meta>> parse_meta_list(parse::ParseStream& input) {
  return parse::parse_terminated(input, parse_meta);
}

error::Result<Meta> Attribute::parse_meta() const {
  parse::ParseStream content(brackets.stream, brackets.span_close);
  return parse::parse_to_end(content, attr::parse_meta);
}

bool Attribute::path_is(std::string_view name) const {
  // The usual attribute, `#[name(...)]` or `#[name = ...]` without an
  // invisible group among its first tokens, read straight from the trees;
  // anything else through the cursor, which looks through such groups.
  const token::TokenStream& trees = brackets.contents();
  auto plain = [&](std::size_t i) {
    const token::Group* g = i < trees.size() ? trees[i].group() : nullptr;
    return !g || g->delimiter != Delimiter::None;
  };
  if (plain(0) && plain(1) && plain(2)) {
    const token::Ident* first = trees.empty() ? nullptr : trees[0].ident();
    if (!first || first->raw || first->name != name) return false;
    const token::Punct* colon = trees.size() > 1 ? trees[1].punct() : nullptr;
    if (!colon || colon->ch != ':' || colon->spacing != token::Spacing::Joint) return true;
    const token::Punct* second = trees.size() > 2 ? trees[2].punct() : nullptr;
    return !second || second->ch != ':';
  }
  parse::ParseStream content(brackets.stream);
  const token::Ident* first = content.peek_ident();
  if (!first || first->raw || first->name != name) return false;
  content.next_ident();
  return !content.peek_punct("::");
}

void Attribute::to_tokens(token::TokenStream& out) const {
  out.push(pound);
  if (bang) out.push(*bang);
  out.push(brackets);
}

error::Result<std::vector<Attribute>> parse_outer_attributes(parse::ParseStream& input, Fragments fragments) {
  return parse_attributes(input, false, fragments);
}

error::Result<std::vector<Attribute>> parse_inner_attributes(parse::ParseStream& input) {
  return parse_attributes(input, true, Fragments::LookThrough);
}

// ---- nested meta ------------------------------------------------------------

error::Error NestedMeta::error(std::string message) const {
  return error::Error::spanned(to_tokens::to_token_stream(path), std::move(message));
}

error::Result<path::Path> parse_nested_meta_path(parse::ParseStream& input) {
  path::Path out;
  if (input.peek_punct("::")) out.leading_colon = TRY(input.parse_op("::"));
  if (!input.peek_ident()) {
    if (input.is_empty()) return std::unexpected(input.error("expected nested attribute"));
    if (input.peek_literal())
      return std::unexpected(input.error("unexpected literal in nested attribute, expected ident"));
    return std::unexpected(input.error("unexpected token in nested attribute, expected ident"));
  }
  out.segments.push_value(path::PathSegment{*input.next_ident(), {}});
  while (input.peek_punct("::")) {
    out.segments.push_punct(TRY(input.parse_separator("::")));
    token::Ident segment = TRY(parse::parse_any_ident(input));
    out.segments.push_value(path::PathSegment{std::move(segment), {}});
  }
  return out;
}

error::Result<void> expect_nested_meta_comma(parse::ParseStream& input) {
  if (!input.peek_char(',')) return std::unexpected(input.error("expected `,`"));
  TRY_VOID(input.parse_char(','));
  return {};
}

error::Result<parse::ParseStream> Attribute::parse_args() const {
  // The usual `#[name(...)]`, two plain trees: the cursor goes straight over
  // the group's contents, with no cursor over the whole brackets and no path
  // node for the name. Anything else (errors, invisible groups, `a::b`) is
  // read through the cursor below, which gives the same for this shape.
  const token::TokenStream& trees = brackets.contents();
  if (trees.size() == 2 && trees[0].ident()) {
    if (const token::Group* args = trees[1].group(); args && args->delimiter == Delimiter::Parenthesis)
      return parse::ParseStream(args->stream, args->span_close);
  }
  parse::ParseStream in(brackets.stream, brackets.span_close);
  const path::Path name = TRY(parse_nested_meta_path(in));
  std::string text;
  for (const path::PathSegment& segment : name.segments) {
    if (!text.empty()) text += "::";
    text += segment.ident.name;
  }
  if (in.is_empty()) {
    return std::unexpected(error::Error::spanned(
        to_tokens::to_token_stream(name), fmt::format("expected attribute arguments in parentheses: `{}(...)`", text)));
  }
  if (!in.peek_group(Delimiter::Parenthesis))
    return std::unexpected(in.error(fmt::format("expected `(` following `{}`", text)));
  parse::ParseStream args = TRY(in.parse_group(Delimiter::Parenthesis));
  TRY_VOID(in.expect_end());
  return args;
}

}  // namespace rust_syntax::attr
