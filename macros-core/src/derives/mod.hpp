#pragma once
// The derive macros `Type`, `Encode`, `Decode` and `FromRow`.
#include <string>
#include <string_view>

#include "macros-core/src/derives/attributes.hpp"

namespace vorn_macros_core::derives {

// A field or variant identifier's text as a column name or enum text.
// lowercase / UPPERCASE map the whole text (Unicode full case mapping, as
// Rust's str::to_lowercase / to_uppercase). The other conventions split the
// text into words: cut at every character that is not alphanumeric (those
// are dropped), then inside each piece end a word after a lower-case
// character followed by an upper-case one, and before the last upper-case
// character of an upper-case run followed by a lower-case one
// (`XMLParser` → `XML` `Parser`, `fooBar2Baz` → `foo` `Bar2` `Baz`). Words are
// lower-cased character by character, except that a capital sigma ending a
// word becomes the final 'ς'; capitalising upper-cases the first character
// and lower-cases the rest.
std::string rename_all(std::string_view text, attributes::RenameAll pattern);

}  // namespace vorn_macros_core::derives
