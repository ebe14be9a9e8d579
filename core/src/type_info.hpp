#pragma once
// TypeInfo: the description of one database type (for MySQL: vorn_mysql::type_info::MySqlTypeInfo).
//
// Shape (a concept; implementors are plain value types):
//   copyable, equality-comparable (==), fmt-formattable (display text)
//   std::string_view name() const;                      required: the SQL name
//   bool is_void() const;                               optional: default false
//   bool type_compatible(const T& other) const;         optional: default `*this == other`
// Always call the free functions is_void(t) and type_compatible(a, b), which apply the defaults.
#include <concepts>
#include <string_view>

namespace vorn_core::type_info {

template <class T>
concept TypeInfo = std::copyable<T> && std::equality_comparable<T> && requires(const T& t) {
  { t.name() } -> std::convertible_to<std::string_view>;
};

template <TypeInfo T>
bool is_void(const T& t) {
  if constexpr (requires { { t.is_void() } -> std::convertible_to<bool>; }) {
    return t.is_void();
  } else {
    return false;
  }
}

// Whether `other` is compatible with `self`.
template <TypeInfo T>
bool type_compatible(const T& self, const T& other) {
  if constexpr (requires { { self.type_compatible(other) } -> std::convertible_to<bool>; }) {
    return self.type_compatible(other);
  } else {
    return self == other;
  }
}

}  // namespace vorn_core::type_info
