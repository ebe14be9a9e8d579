/*
 * Builds a UStr from a JSON string and answers any other JSON type with an invalid-type error.
 */
#include "core/src/ext/ustr.hpp"

namespace vorn_core::ext::ustr {

[[nodiscard]] json::Result<UStr> UStr::from_json(const json::Value& v) {
  if (!v.is_string()) return std::unexpected(json::Error::invalid_type(v, "a string"));
  return UStr(std::string(v.get_ref<const std::string&>()));
}

}  // namespace vorn_core::ext::ustr
