/*
 * Reads the `#[vorn(...)]` and `#[repr(...)]` attributes of a derive input into option structs,
 * then checks which of them fit the shape being derived. InputAttributes::read parses the
 * container's attributes at once and fails on their errors. Those of a field or variant are parsed
 * on the first child(index) call, and the result, error included, is kept for later callers. The
 * checks that look at children therefore take the InputAttributes by mutable reference. It holds a
 * pointer to the input, which must outlive it.
 */
#include "macros-core/src/derives/attributes.hpp"

#include <fmt/format.h>

#include <utility>

#include "rust-syntax/src/attr.hpp"
#include "rust-syntax/src/path.hpp"
#include "rust-syntax/src/punctuated.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/parse.hpp"
#include "support/fatal.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives::attributes {
namespace {

using namespace rust_syntax::token;
namespace attr = rust_syntax::attr;
namespace derive = rust_syntax::derive;
namespace error = rust_syntax::error;
namespace path = rust_syntax::path;
namespace punctuated = rust_syntax::punctuated;
namespace to_tokens = rust_syntax::to_tokens;
namespace parse = rust_syntax::parse;
using parse::ParseStream;

// `#[vorn(...)]` is read with the toolkit's nested-meta reader
// (attr::Attribute::parse_nested_meta): each key handler below takes the
// `= "text"` or group its key has, and the reader then wants a comma, so a
// value a key does not take is "expected `,`".

error::Error at_attribute(const attr::Attribute& attr, std::string message) {
  // Spans the tokens of the whole attribute, for errors that have no literal of their own to point
  // at.
  return error::Error::spanned(rust_syntax::to_tokens::to_token_stream(attr), std::move(message));
}

std::optional<RenameAll> rename_all_from(std::string_view text) {
  static constexpr std::pair<std::string_view, RenameAll> kTexts[] = {
      {"lowercase", RenameAll::LowerCase},
      {"snake_case", RenameAll::SnakeCase},
      {"UPPERCASE", RenameAll::UpperCase},
      {"SCREAMING_SNAKE_CASE", RenameAll::ScreamingSnakeCase},
      {"kebab-case", RenameAll::KebabCase},
      {"camelCase", RenameAll::CamelCase},
      {"PascalCase", RenameAll::PascalCase},
  };
  // The comparison is exact, case included: "camelcase" gives nullopt, which container_key turns
  // into an error.
  for (const auto& [t, v] : kTexts)
    if (t == text) return v;
  return std::nullopt;
}

// ---- `#[repr(...)]` -------------------------------------------------------------

// `#[repr(C, u8)]`: the first item that is a bare path (`align(8)` and
// `x = y` are not) sets `repr`.
error::Result<void> read_repr(const attr::Attribute& attribute, VornContainerAttributes& out) {
  // `#[repr(u8)]`, the usual form, read straight from the trees: the one
  // identifier in the parentheses, one the meta list below would read as a
  // path (no keyword but `self`, `Self`, `super`, `crate`), and then the same.
  const TokenStream& trees = attribute.brackets.contents();
  // The caller has already matched the name `repr`, so only the shape is tested here. With
  // out.repr already set the short cut is skipped, so that the loop below can report the
  // duplicate.
  if (!out.repr && trees.size() == 2 && trees[0].ident()) {
    const Group* g = trees[1].group();
    const Ident* ident = g && g->delimiter == Delimiter::Parenthesis && g->contents().size() == 1
                             ? g->contents()[0].ident()
                             : nullptr;
    // A raw identifier falls through to the meta list, which has the error message for it.
    if (ident && !ident->raw && path::is_path_segment_ident(*ident)) {
      out.repr = *ident;
      return {};
    }
  }
  ParseStream args = TRY(attribute.parse_args());
  const ParseStream list = args;  // the whole list, for its span
  const punctuated::Punctuated<attr::Meta> items = TRY(attr::parse_meta_list(args));
  for (const attr::Meta& item : items) {
    const auto* path = item.get<path::Path>();
    // Skipped items never count as duplicates: `#[repr(u8)]` followed by `#[repr(align(8))]` keeps
    // u8 without an error.
    if (!path) continue;
    const Ident* ident = path->get_ident();
    if (!ident || ident->raw) {
      return std::unexpected(error::Error::spanned(to_tokens::to_token_stream(*path),
                                                   "expected an identifier such as `u8` in `repr`"));
    }
    if (out.repr)
      return std::unexpected(error::Error::spanned(ParseStream(list).take_rest(), "duplicate attribute"));
    out.repr = *ident;
    // Nothing after the first bare path is looked at: `repr(C, u8)` keeps C, and `repr(align(8),
    // u8)` keeps u8.
    return {};
  }
  return {};
}

// ---- key handlers ---------------------------------------------------------------

// `= "text"`: "expected `=`", "expected string literal".
error::Result<parse::LitStr> string_value(attr::NestedMeta& key) { return key.value(parse::parse_lit_str); }

// Runs once per key, with the same `out` for all the container's `#[vorn(...)]` attributes, so a
// key repeated in a second attribute is a duplicate too. A repeated flag is reported at the
// attribute, a repeated text key at its literal.
error::Result<void> container_key(const attr::Attribute& attr, attr::NestedMeta& key,
                                  VornContainerAttributes& out) {
  auto flag = [&](bool& f) -> error::Result<void> {
    if (f) return std::unexpected(at_attribute(attr, "duplicate attribute"));
    f = true;
    return {};
  };
  if (key.is("transparent")) return flag(out.transparent);
  if (key.is("no_pg_array")) return flag(out.no_pg_array);
  if (key.is("default")) return flag(out.default_);
  if (key.is("rename_all")) {
    parse::LitStr lit = TRY(string_value(key));
    std::optional<RenameAll> value = rename_all_from(lit.value);
    // Tested before the duplicate check, so a second rename_all with an unknown text reports the
    // text, not the repetition.
    if (!value) return std::unexpected(error::Error(lit.span, "unexpected value for rename_all"));
    if (out.rename_all) return std::unexpected(error::Error(lit.span, "duplicate attribute"));
    out.rename_all = value;
    return {};
  }
  if (key.is("type_name")) {
    parse::LitStr lit = TRY(string_value(key));
    if (out.type_name) return std::unexpected(error::Error(lit.span, "duplicate attribute"));
    out.type_name = TypeName{std::move(lit.value), lit.span};
    return {};
  }
  return std::unexpected(key.error("unexpected attribute"));
}

// Only rename and try_from refuse a repeat. Flags may be given again, and of several json keys the
// last one decides.
error::Result<void> child_key(attr::NestedMeta& key, VornChildAttributes& out) {
  if (key.is("rename")) {
    parse::LitStr lit = TRY(string_value(key));
    if (out.rename) return std::unexpected(error::Error(lit.span, "duplicate attribute"));
    out.rename = std::move(lit.value);
    return {};
  }
  if (key.is("try_from")) {
    parse::LitStr lit = TRY(string_value(key));
    // Comes before the text is parsed as a type, so a second try_from is a duplicate whatever it
    // holds.
    if (out.try_from) return std::unexpected(error::Error(lit.span, "duplicate attribute"));
    out.try_from = TRY(parse::parse_lit_str_with<rust_syntax::ty::Type>(
        lit, [](ParseStream& in) { return rust_syntax::ty::parse_type(in); }));
    return {};
  }
  if (key.is("default")) {
    out.default_ = true;
    return {};
  }
  if (key.is("flatten")) {
    out.flatten = true;
    return {};
  }
  if (key.is("skip")) {
    out.skip = true;
    return {};
  }
  if (key.is("json")) {
    // The group is optional: without parentheses the key is complete, and nothing more is
    // consumed.
    if (!key.input.peek_group(Delimiter::Parenthesis)) {
      out.json = JsonAttribute::NonNullable;
      return {};
    }
    ParseStream inner = TRY(key.input.parse_group(Delimiter::Parenthesis));
    Ident word = TRY(parse::parse_ident(inner));
    // The prefix is put back so that `r#nullable` does not pass for `nullable`, and so that the
    // message shows the word as written.
    std::string found = word.raw ? "r#" + word.name : word.name;
    if (found != "nullable") {
      // An unknown word is fatal, whereas a missing word or tokens after it come back as ordinary
      // errors through TRY.
      vorn_support::fatal(fmt::format(
          "assertion `left == right` failed: Unrecognized `json` attribute. Valid values are "
          "`json` or `json(nullable)`\n  left: {}\n right: \"nullable\"",
          rust_syntax::literal::quote_str(found)));
    }
    TRY_VOID(inner.expect_end());
    out.json = JsonAttribute::Nullable;
    return {};
  }
  return {};  // other keys are accepted and ignored
}

}  // namespace

// Attributes are read in source order and the first failure ends the reading; paths other than
// `vorn` and `repr` are passed over.
error::Result<VornContainerAttributes> parse_container_attributes(Attributes attrs) {
  VornContainerAttributes out;
  for (const attr::Attribute& attr : attrs) {
    if (attr.path_is("vorn")) {
      TRY_VOID(attr.parse_nested_meta([&](attr::NestedMeta& key) { return container_key(attr, key, out); }));
    } else if (attr.path_is("repr")) {
      TRY_VOID(read_repr(attr, out));
    }
  }
  return out;
}

error::Result<VornChildAttributes> parse_child_attributes(Attributes attrs) {
  VornChildAttributes out;
  for (const attr::Attribute& attr : attrs) {
    if (!attr.path_is("vorn")) continue;
    TRY_VOID(attr.parse_nested_meta([&](attr::NestedMeta& key) { return child_key(key, out); }));
    // Tested on what has been gathered so far, so `#[vorn(json)]` followed by `#[vorn(flatten)]`
    // is caught as well, with the error at the second attribute.
    if (out.json && out.flatten) {
      return std::unexpected(
          at_attribute(attr, "Cannot use `json` and `flatten` together on the same field"));
    }
  }
  return out;
}

// ---- one input's attributes ---------------------------------------------------

namespace {

// An input that is neither a struct nor an enum has 0 children, which makes child() fatal for any
// index.
std::size_t child_count(const derive::DeriveInput& input) {
  if (const auto* s = std::get_if<derive::DataStruct>(&input.data)) return s->fields.fields.size();
  if (const auto* e = std::get_if<derive::DataEnum>(&input.data)) return e->variants.size();
  return 0;
}

Attributes child_attrs(const derive::DeriveInput& input, std::size_t index) {
  if (const auto* s = std::get_if<derive::DataStruct>(&input.data)) return s->fields.fields[index].attrs;
  // std::get would throw for any other kind of data, but child() has checked the index against
  // child_count first, so such inputs stop there.
  return std::get<derive::DataEnum>(input.data).variants[index].attrs;
}

}  // namespace

// The slots start empty, one per field or variant in declaration order.
InputAttributes::InputAttributes(const derive::DeriveInput& input, VornContainerAttributes container)
    : input_(&input), container_(std::move(container)), children_(child_count(input)) {}

error::Result<InputAttributes> InputAttributes::read(const derive::DeriveInput& input) {
  // Only container errors surface here; a malformed field attribute stays unnoticed until child()
  // is called for that field.
  return InputAttributes(input, TRY(parse_container_attributes(input.attrs)));
}

// The reference points into the cache, so it must not outlive this object. An empty slot means
// "not parsed yet", while a stored error counts as parsed and is returned again on the next call.
const error::Result<VornChildAttributes>& InputAttributes::child(std::size_t index) {
  if (index >= children_.size()) vorn_support::fatal("InputAttributes::child: no such field or variant");
  std::optional<error::Result<VornChildAttributes>>& slot = children_[index];
  if (!slot) slot = parse_child_attributes(child_attrs(*input_, index));
  return *slot;
}

error::Result<void> check_enum_attributes(const InputAttributes& attrs) {
  if (attrs.container().transparent)
    return std::unexpected(attrs.input().error("unexpected #[vorn(transparent)]"));
  return {};
}

// `variants` must be the list of the same input, since one index serves both it and attrs.child().
// Container problems are reported before those of any variant, and variants in order.
error::Result<void> check_weak_enum_attributes(InputAttributes& attrs, const Variants& variants) {
  TRY_VOID(check_enum_attributes(attrs));
  if (attrs.container().rename_all)
    return std::unexpected(attrs.input().error("unexpected #[vorn(rename_all = ..)]"));
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const error::Result<VornChildAttributes>& child = attrs.child(i);
    // The error is copied out, because the slot keeps its own for later callers.
    if (!child) return std::unexpected(child.error());
    if (child->rename) return std::unexpected(variants[i].error("unexpected #[vorn(rename = ..)]"));
  }
  return {};
}

// Both rename and rename_all are allowed here. The variants' attributes are not parsed either, so
// their errors wait for whoever calls child() next.
error::Result<void> check_strong_enum_attributes(InputAttributes& attrs, const Variants&) {
  return check_enum_attributes(attrs);
}

// Unlike the enum checks, this one also refuses `repr`. The container is tested first, then the
// fields in order, so an input with several problems reports just the first.
error::Result<void> check_struct_attributes(InputAttributes& attrs, const FieldList& fields) {
  const VornContainerAttributes& container = attrs.container();
  if (container.transparent) return std::unexpected(attrs.input().error("unexpected #[vorn(transparent)]"));
  if (container.rename_all)
    return std::unexpected(attrs.input().error("unexpected #[vorn(rename_all = ..)]"));
  if (container.repr) return std::unexpected(attrs.input().error("unexpected #[repr(..)]"));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const error::Result<VornChildAttributes>& child = attrs.child(i);
    if (!child) return std::unexpected(child.error());
    if (child->rename) return std::unexpected(fields[i].error("unexpected #[vorn(rename = ..)]"));
  }
  return {};
}

// `field` must be the input's field 0, as its attributes are fetched by that index. Even the
// container's rename_all is reported at the field.
error::Result<void> check_transparent_attributes(InputAttributes& attrs, const derive::Field& field) {
  if (attrs.container().rename_all)
    return std::unexpected(field.error("unexpected #[vorn(rename_all = ..)]"));
  const error::Result<VornChildAttributes>& child = attrs.child(0);
  if (!child) return std::unexpected(child.error());
  if (child->rename) return std::unexpected(field.error("unexpected #[vorn(rename = ..)]"));
  return {};
}

}  // namespace vorn_macros_core::derives::attributes
