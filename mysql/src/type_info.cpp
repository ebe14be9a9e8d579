/*
 * Compares, classifies and serializes the type information of a column or value type. Equality
 * leans on the two classifiers, which the compatibility tests in types/mod.cpp also call, so a
 * change to either set alters both type matching and equality. The JSON side has one writer and
 * two readers: from_json works on a parsed value and reports what is wrong, while read_json goes
 * straight through the text and answers none for whatever it does not handle. Both readers require
 * the type and the flags and take a null maximum size as absent.
 */
#include "mysql/src/type_info.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "support/try.hpp"


namespace vorn_mysql::type_info {

namespace column = protocol::text::column;

// Year and Bit are added by unsigned_compatible on its own; listing them here would also make
// signed_compatible accept them and make their equality depend on UNSIGNED.
bool is_integer_type(ColumnType type) {
  switch (type) {
    case ColumnType::Tiny:
    case ColumnType::Short:
    case ColumnType::Long:
    case ColumnType::LongLong:
    case ColumnType::Int24: return true;
    default: return false;
  }
}

// bytes_compatible accepts this whole set and str_compatible the part without BINARY, so a type
// added here becomes readable as bytes at once.
bool is_text_type(ColumnType type) {
  switch (type) {
    case ColumnType::VarChar:
    case ColumnType::Enum:
    case ColumnType::TinyBlob:
    case ColumnType::MediumBlob:
    case ColumnType::LongBlob:
    case ColumnType::Blob:
    case ColumnType::VarString:
    case ColumnType::String: return true;
    default: return false;
  }
}

// Long with BINARY equals Long with no flags, but not Long with UNSIGNED. VarString with BINARY
// differs from VarString without it, which keeps bytes apart from text. Int24 never equals Long,
// so a MEDIUMINT column finds its row only in the compatible pass of type_for_id.
bool MySqlTypeInfo::operator==(const MySqlTypeInfo& other) const {
  if (type != other.type) return false;
  if (is_integer_type(type))
    return flags.contains(ColumnFlags::UNSIGNED) == other.flags.contains(ColumnFlags::UNSIGNED);
  if (is_text_type(type)) return flags == other.flags;
  return true;
}

// The returned views point at string literals, so they stay valid after the type information is
// gone.
std::optional<std::string_view> MySqlTypeInfo::type_feature_gate() const {
  switch (type) {
    case ColumnType::Timestamp:
    case ColumnType::Date:
    case ColumnType::Time:
    case ColumnType::Datetime: return "time";
    case ColumnType::Json: return "json";
    case ColumnType::NewDecimal: return "bigdecimal";
    default: return std::nullopt;
  }
}

std::string MySqlTypeInfo::debug() const {
  return fmt::format("MySqlTypeInfo {{ type: {}, flags: {}, max_size: {} }}", column::value_name(type),
                     flags.debug(), max_size ? fmt::format("Some({})", *max_size) : std::string("None"));
}

namespace json = vorn_core::json;

json::Ordered MySqlTypeInfo::to_json() const {
  json::Ordered out = json::Ordered::object();
  out["type"] = column::column_type_to_json(type);
  out["flags"] = column::column_flags_to_json(flags);
  // An absent size is written as null, not left out, so the object has the same three keys either
  // way.
  out["max_size"] = max_size ? json::Ordered(*max_size) : json::Ordered(nullptr);
  return out;
}

namespace {

// The position of a name here is the index that read_field switches on and from_json looks up in
// its presence list; reordering one means reordering all three.
constexpr std::array<std::string_view, 3> FIELDS = {"type", "flags", "max_size"};
constexpr json::RecordShape SHAPE{"MySqlTypeInfo", FIELDS, 2};

[[nodiscard]] json::Result<void> read_field(MySqlTypeInfo& info, std::size_t index, const json::Value& value) {
  switch (index) {
    case 0: {
      auto type = TRY(column::column_type_from_json(value));
      info.type = type;
      return {};
    }
    case 1: {
      auto flags = TRY(column::column_flags_from_json(value));
      info.flags = flags;
      return {};
    }
    default: {
      // Null has to be tested before read_u32, since to_json writes null for an absent size.
      if (value.is_null()) {
        info.max_size.reset();
        return {};
      }
      auto max_size = TRY(json::read_u32(value));
      info.max_size = max_size;
      return {};
    }
  }
}

}  // namespace

[[nodiscard]] json::Result<MySqlTypeInfo> MySqlTypeInfo::from_json(const json::Value& value) {
  MySqlTypeInfo info;
  auto present = TRY(json::read_record(value, SHAPE, [&info](std::size_t index, const json::Value& field) {
    return read_field(info, index, field);
  }));
  // Without these two checks a record lacking its type would pass as ColumnType::Null, the default
  // of the member.
  if (!present[0]) return std::unexpected(json::Error::missing_field("type"));
  if (!present[1]) return std::unexpected(json::Error::missing_field("flags"));
  return info;
}

[[nodiscard]] std::optional<MySqlTypeInfo> MySqlTypeInfo::read_json(json::Reader& reader) {
  if (!reader.begin_object()) return std::nullopt;
  MySqlTypeInfo info;
  // Bit 1 records the type and bit 2 the flags, so 3 means both were seen; the optional size
  // leaves no mark.
  unsigned present = 0;
  std::string_view key, text;
  std::string scratch, text_scratch;
  while (reader.next_member(key, scratch)) {
    if (key == "type") {
      if (!reader.read_string_view(text, text_scratch)) return std::nullopt;
      const auto type = column::from_value_name(text);
      if (!type) return std::nullopt;
      info.type = *type;
      present |= 1;
    } else if (key == "flags") {
      if (!reader.read_string_view(text, text_scratch)) return std::nullopt;
      auto flags = ColumnFlags::parse(text);
      if (!flags) return std::nullopt;
      info.flags = *flags;
      present |= 2;
    } else if (key == "max_size") {
      bool is_null = false;
      if (!reader.read_null(is_null)) return std::nullopt;
      if (is_null) {
        info.max_size.reset();
      } else {
        std::uint64_t max_size = 0;
        // The upper bound handed to the reader is what makes the narrowing cast below lossless.
        if (!reader.read_unsigned(UINT32_MAX, max_size)) return std::nullopt;
        info.max_size = static_cast<std::uint32_t>(max_size);
      }
    } else if (!reader.skip_value()) {
      return std::nullopt;
    }
  }
  // The loop also ends when the reader meets a fault, so ok() has to be asked before the result
  // counts.
  if (!reader.ok() || present != 3) return std::nullopt;
  return info;
}

}  // namespace vorn_mysql::type_info
