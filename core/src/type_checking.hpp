#pragma once
// TypeChecking: what the query macros ask a database about the Rust types of its values.
//
// Shape (a concept over the database tag DB and its type description TI; static members):
//   static std::optional<std::string_view> param_type_for_id(const TI&);   Rust path text
//   static std::optional<std::string_view> return_type_for_id(const TI&);  Rust path text
//   static std::optional<std::string_view> get_feature_gate(const TI&);    runtime feature
// Every returned text is static (string literals); nothing is allocated.
#include <optional>
#include <string_view>

#include "core/src/type_info.hpp"

namespace vorn_core::type_checking {

template <class DB, class TI>
concept TypeChecking = vorn_core::type_info::TypeInfo<TI> && requires(const TI& ty) {
  { DB::param_type_for_id(ty) } -> std::same_as<std::optional<std::string_view>>;
  { DB::return_type_for_id(ty) } -> std::same_as<std::optional<std::string_view>>;
  { DB::get_feature_gate(ty) } -> std::same_as<std::optional<std::string_view>>;
};

}  // namespace vorn_core::type_checking
