#pragma once
// The options of the derives: `#[vorn(...)]` on the deriving item (container
// keys) and on its fields and variants (child keys), and the item's
// `#[repr(...)]`; the readers that fill them and the validators the Type,
// Encode and Decode generators run first.
//
// Container keys: `transparent`, `no_pg_array`, `default` (flags, each once
// per item), `rename_all = "..."`, `type_name = "..."`. Child keys:
// `rename = "..."`, `try_from = "Type"`, `default`, `flatten`, `skip`,
// `json`, `json(nullable)`; unknown child keys are ignored. A record is read
// once per input (InputAttributes); the first error ends the reading. The
// validators are per shape: `weak_enum` is the integer-valued enum (with
// `#[repr(..)]`), `strong_enum` the text-valued one (derives/mod.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"
#include "rust-syntax/src/ty.hpp"

namespace vorn_macros_core::derives::attributes {

// The accepted texts of `rename_all`, in the order the key lists them.
enum class RenameAll : std::uint8_t {
  LowerCase,           // "lowercase"
  SnakeCase,           // "snake_case"
  UpperCase,           // "UPPERCASE"
  ScreamingSnakeCase,  // "SCREAMING_SNAKE_CASE"
  KebabCase,           // "kebab-case"
  CamelCase,           // "camelCase"
  PascalCase,          // "PascalCase"
};

struct TypeName {
  std::string value;
  rust_syntax::token::Span span;
};

struct VornContainerAttributes {
  std::optional<TypeName> type_name;             // stored, not used by the generators
  std::optional<rust_syntax::token::Ident> repr;  // the first bare path of `#[repr(...)]`
  bool transparent = false;
  bool no_pg_array = false;  // stored, not used by the generators
  bool default_ = false;     // the key `default`
  std::optional<RenameAll> rename_all;
};

enum class JsonAttribute : std::uint8_t { NonNullable, Nullable };

struct VornChildAttributes {
  std::optional<std::string> rename;
  std::optional<rust_syntax::ty::Type> try_from;
  bool default_ = false;  // the key `default`
  bool flatten = false;
  bool skip = false;
  std::optional<JsonAttribute> json;
};

using Attributes = std::span<const rust_syntax::attr::Attribute>;
using Variants = rust_syntax::punctuated::Punctuated<rust_syntax::derive::Variant>;
using FieldList = rust_syntax::punctuated::Punctuated<rust_syntax::derive::Field>;

// "duplicate attribute", "unexpected value for rename_all", "unexpected
// attribute", and the nested-key reader's syntax errors.
[[nodiscard]] rust_syntax::error::Result<VornContainerAttributes> parse_container_attributes(
    Attributes attrs);
// "duplicate attribute", "Cannot use `json` and `flatten` together on the
// same field"; `json(x)` with x other than `nullable` is a fatal condition.
[[nodiscard]] rust_syntax::error::Result<VornChildAttributes> parse_child_attributes(
    Attributes attrs);

// One input's attributes as its expansions read them: the container's at
// once, a field's or variant's (by its index among the struct's fields or
// the enum's variants) the first time it is asked for, each then kept. The
// Type derive runs three expansions over one input, and the validators and
// generators of each ask again; every answer is the one reading afresh
// would give, and a fatal condition is thrown where the first reading
// would have thrown it. `input` must outlive this.
class InputAttributes {
 public:
  // Reads the container's attributes; their error is the reading's.
  [[nodiscard]] static rust_syntax::error::Result<InputAttributes> read(
      const rust_syntax::derive::DeriveInput& input);

  const rust_syntax::derive::DeriveInput& input() const { return *input_; }
  const VornContainerAttributes& container() const { return container_; }
  // Field or variant `index` (parse_child_attributes of its attributes).
  [[nodiscard]] const rust_syntax::error::Result<VornChildAttributes>& child(std::size_t index);

  // An enum's variant texts once derives::variant_texts has made them (the
  // Encode and Decode expansions of one Type derive both use them).
  std::optional<rust_syntax::error::Result<std::vector<rust_syntax::token::TokenTree>>> variant_texts;

 private:
  InputAttributes(const rust_syntax::derive::DeriveInput& input, VornContainerAttributes container);

  const rust_syntax::derive::DeriveInput* input_;
  VornContainerAttributes container_;
  std::vector<std::optional<rust_syntax::error::Result<VornChildAttributes>>> children_;
};

// The validators of each shape, before any output: the container's keys
// the shape does not take, then each field's or variant's.
[[nodiscard]] rust_syntax::error::Result<void> check_enum_attributes(const InputAttributes& attrs);
[[nodiscard]] rust_syntax::error::Result<void> check_weak_enum_attributes(InputAttributes& attrs,
                                                                        const Variants& variants);
[[nodiscard]] rust_syntax::error::Result<void> check_strong_enum_attributes(InputAttributes& attrs,
                                                                          const Variants& variants);
[[nodiscard]] rust_syntax::error::Result<void> check_struct_attributes(InputAttributes& attrs,
                                                                     const FieldList& fields);
// The struct's one field (index 0).
[[nodiscard]] rust_syntax::error::Result<void> check_transparent_attributes(
    InputAttributes& attrs, const rust_syntax::derive::Field& field);

}  // namespace vorn_macros_core::derives::attributes
