#pragma once
// Describe: what describing a statement yields: its result columns, what is known of its
// parameters, and one optional nullability per column.
//
// Shape: Describe<C, TI>, C the database's column type (a Column) and TI its type
// description (a TypeInfo); for MySQL Describe<MySqlColumn, MySqlTypeInfo>.
//   parameters: none (unknown), Left (index 0: one type description per parameter) or
//               Right (index 1: only the count).
// JSON form (the "describe" value of a cache file), needs C and TI to offer
// to_json()/from_json() (see core/src/json.hpp):
//   {"columns": [...], "parameters": null | {"Left": [...]} | {"Right": n}, "nullable": [...]}
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/json.hpp"
#include "support/try.hpp"

// from_json_text(text) reads the JSON text straight into the model when C and
// TI can read themselves from a json::Reader
//   static std::optional<C> read_json(json::Reader&);   (and TI alike)
// and otherwise, or when the direct reading fails, through a json::Value and
// from_json, which gives every message: the result is from_json(parse(text)).

namespace vorn_core::describe {

template <class C, class TI>
class Describe {
 public:
  using Column = C;
  using TypeInfo = TI;
  // Left: the parameter types; Right: the parameter count.
  using Parameters = std::variant<std::vector<TI>, std::size_t>;
  using ParametersView = std::variant<std::span<const TI>, std::size_t>;

  Describe() = default;
  Describe(std::vector<C> columns, std::optional<Parameters> parameters, std::vector<std::optional<bool>> nullable)
      : columns_(std::move(columns)), parameters_(std::move(parameters)), nullable_(std::move(nullable)) {}

  std::span<const C> columns() const { return columns_; }

  // None when nothing is known; otherwise the types (Left) or the count (Right).
  std::optional<ParametersView> parameters() const {
    if (!parameters_) return std::nullopt;
    if (const auto* types = std::get_if<0>(&*parameters_)) return ParametersView(std::in_place_index<0>, *types);
    return ParametersView(std::in_place_index<1>, std::get<1>(*parameters_));
  }

  // None when `index` is past the list or the entry is unknown.
  std::optional<bool> nullable(std::size_t index) const {
    if (index >= nullable_.size()) return std::nullopt;
    return nullable_[index];
  }

  const std::optional<Parameters>& raw_parameters() const { return parameters_; }
  const std::vector<std::optional<bool>>& nullable_entries() const { return nullable_; }

  friend bool operator==(const Describe&, const Describe&) = default;

  json::Ordered to_json() const {
    json::Ordered out = json::Ordered::object();
    json::Ordered columns = json::Ordered::array();
    for (const C& c : columns_) columns.push_back(c.to_json());
    out["columns"] = std::move(columns);
    if (!parameters_) {
      out["parameters"] = nullptr;
    } else if (const auto* types = std::get_if<0>(&*parameters_)) {
      json::Ordered list = json::Ordered::array();
      for (const TI& t : *types) list.push_back(t.to_json());
      json::Ordered left = json::Ordered::object();
      left["Left"] = std::move(list);
      out["parameters"] = std::move(left);
    } else {
      json::Ordered right = json::Ordered::object();
      right["Right"] = std::get<1>(*parameters_);
      out["parameters"] = std::move(right);
    }
    json::Ordered nullable = json::Ordered::array();
    for (const auto& n : nullable_) {
      if (n) {
        nullable.push_back(*n);
      } else {
        nullable.push_back(nullptr);
      }
    }
    out["nullable"] = std::move(nullable);
    return out;
  }

  [[nodiscard]] static json::Result<Describe> from_json_text(std::string_view text) {
    if constexpr (requires(json::Reader& r) {
                    { C::read_json(r) } -> std::same_as<std::optional<C>>;
                    { TI::read_json(r) } -> std::same_as<std::optional<TI>>;
                  }) {
      if (auto d = read_direct(text)) return std::move(*d);
    }
    return from_json(TRY(json::parse(text)));
  }

  // The object form with its usual values; none for anything else (a fault,
  // the array form, a C or TI its read_json leaves to from_json). A repeated
  // member keeps its last occurrence, as in a json::Value.
  [[nodiscard]] static std::optional<Describe> read_direct(std::string_view text) {
    json::Reader r(text);
    auto d = read_direct(r);
    if (!d || !r.finish()) return std::nullopt;
    return d;
  }

  // read_direct of the value at the reader (inside a larger text), which it
  // leaves just after that value.
  [[nodiscard]] static std::optional<Describe> read_direct(json::Reader& r) {
    if (!r.begin_object()) return std::nullopt;
    Describe d;
    bool columns = false, nullable = false;
    std::string_view key;
    std::string scratch;
    while (r.next_member(key, scratch)) {
      if (key == "columns") {
        d.columns_.clear();
        if (!r.begin_array()) return std::nullopt;
        while (r.next_element()) {
          auto c = C::read_json(r);
          if (!c) return std::nullopt;
          d.columns_.push_back(std::move(*c));
        }
        columns = true;
      } else if (key == "parameters") {
        bool is_null = false;
        if (!r.read_null(is_null)) return std::nullopt;
        if (is_null) {
          d.parameters_.reset();
        } else {
          if (!r.begin_object() || !r.next_member(key, scratch)) return std::nullopt;
          if (key == "Left") {
            std::vector<TI> types;
            if (!r.begin_array()) return std::nullopt;
            while (r.next_element()) {
              auto t = TI::read_json(r);
              if (!t) return std::nullopt;
              types.push_back(std::move(*t));
            }
            d.parameters_.emplace(std::in_place_index<0>, std::move(types));
          } else if (key == "Right") {
            std::uint64_t n = 0;
            if (!r.read_unsigned(SIZE_MAX, n)) return std::nullopt;
            d.parameters_.emplace(std::in_place_index<1>, static_cast<std::size_t>(n));
          } else {
            return std::nullopt;
          }
          // Exactly one member.
          if (r.next_member(key, scratch) || !r.ok()) return std::nullopt;
        }
      } else if (key == "nullable") {
        d.nullable_.clear();
        if (!r.begin_array()) return std::nullopt;
        while (r.next_element()) {
          bool is_null = false, b = false;
          if (!r.read_null(is_null) || (!is_null && !r.read_bool(b))) return std::nullopt;
          d.nullable_.push_back(is_null ? std::optional<bool>() : std::optional<bool>(b));
        }
        nullable = true;
      } else if (!r.skip_value()) {
        return std::nullopt;
      }
    }
    if (!r.ok() || !columns || !nullable) return std::nullopt;
    return d;
  }

  [[nodiscard]] static json::Result<Describe> from_json(const json::Value& v) {
    static constexpr std::string_view fields[] = {"columns", "parameters", "nullable"};
    Describe d;
    auto present = TRY(json::read_record(v, json::RecordShape{"Describe", fields, 3},
                                     [&](std::size_t i, const json::Value& f) -> json::Result<void> {
                                       switch (i) {
                                         case 0: {
                                           auto r = TRY(json::read_sequence<C>(f, [](const json::Value& e) {
                                             return C::from_json(e);
                                           }));
                                           d.columns_ = std::move(r);
                                           return {};
                                         }
                                         case 1: {
                                           auto r = TRY(read_parameters(f));
                                           d.parameters_ = std::move(r);
                                           return {};
                                         }
                                         default: {
                                           auto r = TRY(json::read_sequence<std::optional<bool>>(
                                               f, [](const json::Value& e) { return json::read_optional_bool(e); }));
                                           d.nullable_ = std::move(r);
                                           return {};
                                         }
                                       }
                                     }));
    if (!present[0]) return std::unexpected(json::Error::missing_field("columns"));
    if (!present[2]) return std::unexpected(json::Error::missing_field("nullable"));
    return d;
  }

 private:
  // null, or an object with the single key "Left" (type descriptions) or "Right" (a count).
  [[nodiscard]] static json::Result<std::optional<Parameters>> read_parameters(const json::Value& v) {
    static constexpr std::string_view variants[] = {"Left", "Right"};
    if (v.is_null()) return std::optional<Parameters>();
    if (v.is_string()) {
      // A bare variant name carries no value, and both variants need one.
      const auto& name = v.template get_ref<const std::string&>();
      if (name != "Left" && name != "Right") return std::unexpected(json::Error::unknown_variant(name, variants));
      return std::unexpected(json::Error::custom("invalid type: unit variant, expected newtype variant"));
    }
    if (!v.is_object()) return std::unexpected(json::Error::invalid_type(v, "enum Either"));
    if (v.size() != 1) {
      return std::unexpected(json::Error::invalid_value(v, "map with a single key"));
    }
    const auto it = v.begin();
    if (it.key() == "Left") {
      auto r = TRY(json::read_sequence<TI>(it.value(), [](const json::Value& e) { return TI::from_json(e); }));
      return std::optional<Parameters>(Parameters(std::in_place_index<0>, std::move(r)));
    }
    if (it.key() == "Right") {
      auto r = TRY(json::read_usize(it.value()));
      return std::optional<Parameters>(Parameters(std::in_place_index<1>, r));
    }
    return std::unexpected(json::Error::unknown_variant(it.key(), variants));
  }

  std::vector<C> columns_;
  std::optional<Parameters> parameters_;
  std::vector<std::optional<bool>> nullable_;
};

}  // namespace vorn_core::describe
