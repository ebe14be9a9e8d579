#pragma once
// Column: one result column (for MySQL: vorn_mysql::column::MySqlColumn).
//
// Shape (a concept):
//   std::string_view name() const;          the column name
//   const TI& type_info() const;            its type description (a TypeInfo)
#include <concepts>
#include <string_view>
#include <type_traits>

#include "core/src/type_info.hpp"

namespace vorn_core::column {

template <class C>
concept Column = requires(const C& c) {
  { c.name() } -> std::convertible_to<std::string_view>;
  requires vorn_core::type_info::TypeInfo<std::remove_cvref_t<decltype(c.type_info())>>;
};

template <Column C>
using TypeInfoOf = std::remove_cvref_t<decltype(std::declval<const C&>().type_info())>;

}  // namespace vorn_core::column
