#pragma once
// The options of the derives: `#[vorn(...)]` on the deriving item (container
// keys) and on its fields and variants (child keys), and the item's
// `#[repr(...)]`.
#include <cstdint>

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

}  // namespace vorn_macros_core::derives::attributes
