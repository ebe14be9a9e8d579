#pragma once
// Json<T>: the wrapper that marks a value stored as JSON, and JsonValue, the generic JSON
// value type. A driver gives Json<T> its type (Type<Json<T>, DB>, for any T); JsonValue
// then maps to the same type description and compatibility test for that database.
#include <utility>

#include "core/src/json.hpp"
#include "core/src/types/mod.hpp"

namespace vorn_core::types::json {

template <class T>
struct Json {
  T value;
};

using JsonValue = vorn_core::json::Value;

}  // namespace vorn_core::types::json

namespace vorn_core::types {

template <class DB>
  requires HasType<json::Json<json::JsonValue>, DB>
struct Type<json::JsonValue, DB> {
  static auto type_info() { return Type<json::Json<json::JsonValue>, DB>::type_info(); }
  template <class TI>
  static bool compatible(const TI& ty) {
    return vorn_core::types::compatible<json::Json<json::JsonValue>, DB>(ty);
  }
};

}  // namespace vorn_core::types
