#include "macros-core/src/derives/mod.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "macros-core/src/derives/decode.hpp"
#include "macros-core/src/derives/encode.hpp"
#include "macros-core/src/derives/type.hpp"
#include "rust-syntax/src/literal.hpp"
#include "rust-syntax/src/unicode.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::derives {
namespace {

namespace unicode = rust_syntax::unicode;
using attributes::RenameAll;

// The byte count is an upper bound for the reserve, since a UTF-8 character takes at least one
// byte. A bad byte advances by one, so the loop ends on any input.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (auto d = unicode::decode_utf8(text, pos)) {
      out.push_back(d->code_point);
      pos += d->length;
    } else {
      out.push_back(0xFFFD);  // identifiers are well-formed; never read past a bad byte
      ++pos;
    }
  }
  return out;
}

// A word: a stretch of its text's code points.
using Word = std::u32string_view;

// A text's words, as stretches of its code points: one list for the text,
// not a vector per word (every variant and field name of a `rename_all`
// goes through here).
struct Words {
  std::vector<char32_t> cps;
  std::vector<std::pair<std::size_t, std::size_t>> bounds;  // [start, end) in cps

  std::size_t size() const { return bounds.size(); }
  Word operator[](std::size_t k) const {
    return Word(cps.data() + bounds[k].first, bounds[k].second - bounds[k].first);
  }
};

Words split_words(std::string_view text) {
  enum class Mode { Boundary, Lower, Upper };
  Words words{code_points(text), {}};
  const std::vector<char32_t>& cps = words.cps;
  std::size_t i = 0;
  while (i < cps.size()) {
    // One piece: a maximal run of alphanumeric characters.
    while (i < cps.size() && !unicode::is_alphanumeric(cps[i])) ++i;
    std::size_t end = i;
    while (end < cps.size() && unicode::is_alphanumeric(cps[end])) ++end;
    if (i == end) break;
    std::size_t start = i;
    Mode mode = Mode::Boundary;
    for (std::size_t k = i; k < end; ++k) {
      if (k + 1 == end) {
        words.bounds.emplace_back(start, end);
        break;
      }
      const char32_t c = cps[k];
      const char32_t next = cps[k + 1];
      const Mode candidate = unicode::is_lowercase(c)   ? Mode::Lower
                             : unicode::is_uppercase(c) ? Mode::Upper
                                                        : mode;
      if (candidate == Mode::Lower && unicode::is_uppercase(next)) {
        words.bounds.emplace_back(start, k + 1);
        start = k + 1;
        mode = Mode::Boundary;
      } else if (mode == Mode::Upper && unicode::is_uppercase(c) && unicode::is_lowercase(next)) {
        words.bounds.emplace_back(start, k);
        start = k;
        mode = Mode::Boundary;
      } else {
        mode = candidate;
      }
    }
    i = end;
  }
  return words;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

void append_lower(std::string& out, Word word, std::size_t from = 0) {
  for (std::size_t k = from; k < word.size(); ++k) {
    if (word[k] == kCapitalSigma && k + 1 == word.size()) {
      unicode::append_utf8(out, kFinalSigma);
    } else {
      unicode::append_lowercase(out, word[k]);
    }
  }
}

void append_upper(std::string& out, Word word) {
  for (char32_t c : word) unicode::append_uppercase(out, c);
}

void append_capitalised(std::string& out, Word word) {
  if (word.empty()) return;
  unicode::append_uppercase(out, word[0]);
  append_lower(out, word, 1);
}

std::string join(const Words& words, std::string_view sep, void (*append)(std::string&, Word)) {
  std::string out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) out += sep;
    append(out, words[k]);
  }
  return out;
}

void append_lower_word(std::string& out, Word word) { append_lower(out, word); }

}  // namespace

std::string rename_all(std::string_view text, RenameAll pattern) {
  switch (pattern) {
    case RenameAll::LowerCase:
      return unicode::to_lowercase(text);
    case RenameAll::UpperCase:
      return unicode::to_uppercase(text);
    case RenameAll::SnakeCase:
      return join(split_words(text), "_", &append_lower_word);
    case RenameAll::ScreamingSnakeCase:
      return join(split_words(text), "_", &append_upper);
    case RenameAll::KebabCase:
      return join(split_words(text), "-", &append_lower_word);
    case RenameAll::CamelCase: {
      const Words words = split_words(text);
      std::string out;
      for (std::size_t k = 0; k < words.size(); ++k) {
        if (k == 0) {
          append_lower(out, words[k]);
        } else {
          append_capitalised(out, words[k]);
        }
      }
      return out;
    }
    case RenameAll::PascalCase:
      return join(split_words(text), "", &append_capitalised);
  }
  return std::string(text);
}

std::string ident_text(const rust_syntax::token::Ident& ident) {
  return ident.raw ? "r#" + ident.name : ident.name;
}

rust_syntax::token::Literal ident_literal(const rust_syntax::token::Ident& ident) {
  return rust_syntax::literal::lit_str(ident_text(ident));
}

// An explicit rename is used verbatim and is not passed through the pattern. For a raw identifier
// the prefix takes part in the split, so `r#type` in snake case gives `r_type`.
std::string variant_text(const rust_syntax::token::Ident& ident,
                         const attributes::VornChildAttributes& child,
                         const std::optional<attributes::RenameAll>& pattern) {
  if (child.rename) return *child.rename;
  if (pattern) return rename_all(ident_text(ident), *pattern);
  return ident_text(ident);
}

std::vector<rust_syntax::token::TokenTree> variant_idents(const attributes::Variants& variants) {
  std::vector<rust_syntax::token::TokenTree> out;
  out.reserve(variants.size());
  for (const auto& item : variants) out.push_back(item.ident);
  return out;
}

namespace {

rust_syntax::error::Result<std::vector<rust_syntax::token::TokenTree>> make_variant_texts(
    attributes::InputAttributes& attrs, const attributes::Variants& variants) {
  std::vector<rust_syntax::token::TokenTree> names;
  names.reserve(variants.size());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const auto& child = attrs.child(i);
    if (!child) return std::unexpected(child.error());
    names.push_back(rust_syntax::literal::lit_str(
        variant_text(variants[i].ident, *child, attrs.container().rename_all)));
  }
  return names;
}

}  // namespace

const rust_syntax::error::Result<std::vector<rust_syntax::token::TokenTree>>& variant_texts(
    attributes::InputAttributes& attrs, const attributes::Variants& variants) {
  if (!attrs.variant_texts) attrs.variant_texts = make_variant_texts(attrs, variants);
  return *attrs.variant_texts;
}

rust_syntax::error::Result<rust_syntax::token::TokenStream> dispatch_by_shape(
    attributes::InputAttributes& attrs, const ShapeGenerators& generators) {
  namespace derive = rust_syntax::derive;
  const derive::DeriveInput& input = attrs.input();
  if (const auto* s = std::get_if<derive::DataStruct>(&input.data)) {
    switch (s->fields.kind) {
      case derive::Fields::Kind::Named:
        return generators.named_struct(attrs, s->fields.fields);
      case derive::Fields::Kind::Unnamed:
        if (s->fields.fields.size() == 1) return generators.transparent(attrs, s->fields.fields[0]);
        return std::unexpected(
            input.error("structs with zero or more than one unnamed field are not supported"));
      case derive::Fields::Kind::Unit:
        return std::unexpected(input.error("unit structs are not supported"));
    }
  }
  if (const auto* e = std::get_if<derive::DataEnum>(&input.data)) {
    if (attrs.container().repr) return generators.weak_enum(attrs, e->variants);
    return generators.strong_enum(attrs, e->variants);
  }
  return std::unexpected(input.error("unions are not supported"));
}

// The three expansions read one input's attributes once between them.
rust_syntax::error::Result<rust_syntax::token::TokenStream> expand_derive_type_encode_decode(
    const rust_syntax::derive::DeriveInput& input) {
  attributes::InputAttributes attrs = TRY(attributes::InputAttributes::read(input));
  rust_syntax::token::TokenStream out = TRY(encode::expand_derive_encode(attrs));
  rust_syntax::token::TokenStream decode_impl = TRY(decode::expand_derive_decode(attrs));
  rust_syntax::token::TokenStream type_impl = TRY(type::expand_derive_type(attrs));
  // One regrowth for both: each would move every tree already there.
  out.reserve_more(decode_impl.size() + type_impl.size());
  out.extend(std::move(decode_impl));
  out.extend(std::move(type_impl));
  return out;
}

}  // namespace vorn_macros_core::derives
