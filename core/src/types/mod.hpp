#pragma once
// Type: a value type of the user's programs as seen by one database.
//
// Shape: a traits template Type<T, DB>, specialised per (value type, database) pair, where
// T is a C++ stand-in for the Rust value type (a tag or real type) and DB the database tag:
//   template <> struct vorn_core::types::Type<std::int8_t, vorn_mysql::database::MySql> {
//     static MySqlTypeInfo type_info();                        // required
//     static bool compatible(const MySqlTypeInfo& ty);         // optional
//   };
// Call the free functions types::type_info<T, DB>() and types::compatible<T, DB>(ty): the
// default compatible is type_compatible(type_info(), ty), i.e. equality unless the type
// description says otherwise. A reference (T& / const T&) behaves as the referenced type.
#include <type_traits>

#include "core/src/type_info.hpp"

namespace vorn_core::types {

template <class T, class DB>
struct Type;  // specialised by the drivers

template <class T, class DB>
concept HasType = requires { Type<T, DB>::type_info(); };

template <class T, class DB>
  requires HasType<T, DB>
auto type_info() {
  return Type<T, DB>::type_info();
}

template <class T, class DB, class TI>
  requires HasType<T, DB>
bool compatible(const TI& ty) {
  if constexpr (requires { { Type<T, DB>::compatible(ty) } -> std::convertible_to<bool>; }) {
    return Type<T, DB>::compatible(ty);
  } else {
    return vorn_core::type_info::type_compatible(Type<T, DB>::type_info(), ty);
  }
}

// A borrowed reference to a value type is the value type.
template <class T, class DB>
  requires HasType<std::remove_cv_t<T>, DB>
struct Type<T&, DB> : Type<std::remove_cv_t<T>, DB> {};

}  // namespace vorn_core::types
