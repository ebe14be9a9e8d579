/*
 * Prints a result column for debugging and converts it to and from its cache-file JSON. Both
 * readers gather the three stored fields in a scratch Fields and build the column from it once all
 * are present, which leaves the flags absent. from_json works on a parsed value and names the
 * field that is missing, while read_json pulls members straight from the text and answers any
 * trouble with nullopt, so the error wording is left to from_json.
 */
#include "mysql/src/column.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "support/try.hpp"

namespace vorn_mysql::column {

namespace json = vorn_core::json;

std::string MySqlColumn::debug() const {
  return fmt::format("MySqlColumn {{ ordinal: {}, name: {}, type_info: {}, flags: {} }}", ordinal_, name_.view(),
                     type_info_.debug(), flags_ ? "Some(" + flags_->debug() + ")" : std::string("None"));
}

json::Ordered MySqlColumn::to_json() const {
  json::Ordered out = json::Ordered::object();
  out["ordinal"] = ordinal_;
  out["name"] = name_.to_json();
  out["type_info"] = type_info_.to_json();
  return out;
}

namespace {

// The position here is the index read_field switches on and the slot tested in `present`, so this
// order and those cases must change together.
constexpr std::array<std::string_view, 3> FIELDS = {"ordinal", "name", "type_info"};
constexpr json::RecordShape SHAPE{"MySqlColumn", FIELDS, 3};

struct Fields {
  std::size_t ordinal = 0;
  vorn_core::ext::ustr::UStr name;
  MySqlTypeInfo type_info;
};

[[nodiscard]] json::Result<void> read_field(Fields& column, std::size_t index, const json::Value& value) {
  switch (index) {
    case 0: {
      auto ordinal = TRY(json::read_usize(value));
      column.ordinal = ordinal;
      return {};
    }
    case 1: {
      auto name = TRY(vorn_core::ext::ustr::UStr::from_json(value));
      column.name = std::move(name);
      return {};
    }
    default: {
      auto info = TRY(MySqlTypeInfo::from_json(value));
      column.type_info = info;
      return {};
    }
  }
}

}  // namespace

[[nodiscard]] json::Result<MySqlColumn> MySqlColumn::from_json(const json::Value& value) {
  Fields column;
  auto present = TRY(json::read_record(value, SHAPE, [&column](std::size_t index, const json::Value& field) {
    return read_field(column, index, field);
  }));
  for (std::size_t i = 0; i < FIELDS.size(); ++i)
    if (!present[i]) return std::unexpected(json::Error::missing_field(FIELDS[i]));
  return MySqlColumn(column.ordinal, std::move(column.name), column.type_info);
}

[[nodiscard]] std::optional<MySqlColumn> MySqlColumn::read_json(json::Reader& reader) {
  if (!reader.begin_object()) return std::nullopt;
  Fields column;
  // One bit per required key: 1 for ordinal, 2 for name, 4 for type_info. An object without a name
  // ends at 1 | 4 = 5, not 7, and gives nullopt.
  unsigned present = 0;
  std::string_view key;
  std::string scratch;
  while (reader.next_member(key, scratch)) {
    if (key == "ordinal") {
      std::uint64_t ordinal = 0;
      // The SIZE_MAX bound keeps the cast below from cutting off high bits where size_t is
      // narrower than 64 bits.
      if (!reader.read_unsigned(SIZE_MAX, ordinal)) return std::nullopt;
      column.ordinal = static_cast<std::size_t>(ordinal);
      present |= 1;
    } else if (key == "name") {
      std::string name;
      if (!reader.read_string(name)) return std::nullopt;
      column.name = vorn_core::ext::ustr::UStr(std::move(name));
      present |= 2;
    } else if (key == "type_info") {
      auto info = MySqlTypeInfo::read_json(reader);
      if (!info) return std::nullopt;
      column.type_info = *info;
      present |= 4;
    } else if (!reader.skip_value()) {
      return std::nullopt;
    }
  }
  // The loop also stops when next_member gives up, so its end alone does not prove a complete
  // object.
  if (!reader.ok() || present != 7) return std::nullopt;
  return MySqlColumn(column.ordinal, std::move(column.name), column.type_info);
}

}  // namespace vorn_mysql::column
