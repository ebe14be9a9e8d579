#include "mysql/src/protocol/text/column.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>


namespace vorn_mysql::protocol::text::column {

namespace {

// Every Unicode White_Space character in its UTF-8 form: the flag texts come
// from JSON strings, and a cache file edited by hand may carry a no-break or
// ideographic space around a name just as well as a blank.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

std::string_view trim(std::string_view text) {
  // The usual flag name has ASCII blanks around it at most: once they are
  // gone, text between two other ASCII characters has nothing left to trim
  // (every other space above starts and ends with a byte of a multi-byte
  // sequence).
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto plain = [](char c) { return c > ' ' && c < 0x7f; };
  std::string_view inner = text;
  while (!inner.empty() && blank(inner.front())) inner.remove_prefix(1);
  while (!inner.empty() && blank(inner.back())) inner.remove_suffix(1);
  if (inner.empty() || (plain(inner.front()) && plain(inner.back()))) return inner;
  for (bool again = true; again;) {
    again = false;
    for (const auto space : WHITE_SPACE) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        again = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        again = true;
      }
    }
  }
  return text;
}

}  // namespace

[[nodiscard]] std::expected<ColumnFlags, std::string> ColumnFlags::parse(std::string_view text) {
  if (trim(text).empty()) return ColumnFlags();
  ColumnFlags result;
  std::size_t start = 0;
  while (true) {
    const auto bar = text.find('|', start);
    const auto piece = trim(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (piece.empty()) return std::unexpected(std::string("encountered empty flag"));
    if (piece.starts_with("0x")) {
      const auto digits = piece.substr(2);
      std::uint16_t value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
      // from_chars takes no sign or prefix, so any leftover or an empty digit
      // run fails here.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::unexpected(std::string("invalid hex flag"));
      result |= from_bits_retain(value);
    } else {
      bool found = false;
      for (const auto& [flag_name, flag] : NAMES) {
        if (flag_name == piece) {
          result |= flag;
          found = true;
          break;
        }
      }
      if (!found) return std::unexpected(std::string("unrecognized named flag"));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return result;
}

// The switch has no default, so a compiler that checks enum switches can point out a missing type.
// A new type also has to be added to ALL_COLUMN_TYPES, or the lookups by name and by code will not
// find it.
std::string_view value_name(ColumnType type) {
  switch (type) {
    case ColumnType::Decimal: return "Decimal";
    case ColumnType::Tiny: return "Tiny";
    case ColumnType::Short: return "Short";
    case ColumnType::Long: return "Long";
    case ColumnType::Float: return "Float";
    case ColumnType::Double: return "Double";
    case ColumnType::Null: return "Null";
    case ColumnType::Timestamp: return "Timestamp";
    case ColumnType::LongLong: return "LongLong";
    case ColumnType::Int24: return "Int24";
    case ColumnType::Date: return "Date";
    case ColumnType::Time: return "Time";
    case ColumnType::Datetime: return "Datetime";
    case ColumnType::Year: return "Year";
    case ColumnType::VarChar: return "VarChar";
    case ColumnType::Bit: return "Bit";
    case ColumnType::Json: return "Json";
    case ColumnType::NewDecimal: return "NewDecimal";
    case ColumnType::Enum: return "Enum";
    case ColumnType::Set: return "Set";
    case ColumnType::TinyBlob: return "TinyBlob";
    case ColumnType::MediumBlob: return "MediumBlob";
    case ColumnType::LongBlob: return "LongBlob";
    case ColumnType::Blob: return "Blob";
    case ColumnType::VarString: return "VarString";
    case ColumnType::String: return "String";
    case ColumnType::Geometry: return "Geometry";
  }
  return "?";  // unreachable: a ColumnType is only ever built from the codes above
}

std::optional<ColumnType> from_value_name(std::string_view text) {
  // Every name beside its type, made once: a lookup (one per column of each
  // cache file read) compares the names (lengths first, as string_view's
  // equality does) instead of asking value_name for each type.
  struct Named {
    std::string_view name;
    ColumnType type;
  };
  static const auto names = [] {
    std::array<Named, ALL_COLUMN_TYPES.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {value_name(ALL_COLUMN_TYPES[i]), ALL_COLUMN_TYPES[i]};
    return out;
  }();
  for (const Named& n : names)
    if (n.name == text) return n.type;
  return std::nullopt;
}

// Searches the known types instead of casting the byte, since a cast would also accept codes
// without an enumerator, and those would reach the "?" fallbacks of value_name and name.
[[nodiscard]] std::expected<ColumnType, vorn_core::error::Error> try_from_u16(std::uint8_t code) {
  for (const auto type : ALL_COLUMN_TYPES)
    if (static_cast<std::uint8_t>(type) == code) return type;
  return std::unexpected(VORN_PROTOCOL_ERROR(MODULE, "unknown column type 0x{:02x}", code));
}

// The wire type alone does not settle the SQL name: flags separate signed from unsigned integers
// and binary from text types that share a code. For example, Blob is "BLOB" with the BINARY flag
// and "TEXT" without it.
std::string_view name(ColumnType type, ColumnFlags flags, std::optional<std::uint32_t> max_size) {
  const bool is_binary = flags.contains(ColumnFlags::BINARY);
  const bool is_unsigned = flags.contains(ColumnFlags::UNSIGNED);
  const bool is_enum = flags.contains(ColumnFlags::ENUM);
  switch (type) {
    case ColumnType::Decimal:
    case ColumnType::NewDecimal: return "DECIMAL";
    case ColumnType::Tiny:
      // Tested before the sign, so a width of 1 gives BOOLEAN even with UNSIGNED set. An absent
      // max_size never equals 1 and falls through to the integer names.
      if (max_size == 1u) return "BOOLEAN";
      return is_unsigned ? "TINYINT UNSIGNED" : "TINYINT";
    case ColumnType::Short: return is_unsigned ? "SMALLINT UNSIGNED" : "SMALLINT";
    case ColumnType::Long: return is_unsigned ? "INT UNSIGNED" : "INT";
    case ColumnType::LongLong: return is_unsigned ? "BIGINT UNSIGNED" : "BIGINT";
    case ColumnType::Int24: return is_unsigned ? "MEDIUMINT UNSIGNED" : "MEDIUMINT";
    case ColumnType::Float: return "FLOAT";
    case ColumnType::Double: return "DOUBLE";
    case ColumnType::Null: return "NULL";
    case ColumnType::Timestamp: return "TIMESTAMP";
    case ColumnType::Date: return "DATE";
    case ColumnType::Time: return "TIME";
    case ColumnType::Datetime: return "DATETIME";
    case ColumnType::Year: return "YEAR";
    case ColumnType::Bit: return "BIT";
    case ColumnType::Json: return "JSON";
    case ColumnType::Enum: return "ENUM";
    case ColumnType::Set: return "SET";
    case ColumnType::Geometry: return "GEOMETRY";
    case ColumnType::VarChar:
    case ColumnType::VarString: return is_binary ? "VARBINARY" : "VARCHAR";
    case ColumnType::TinyBlob: return is_binary ? "TINYBLOB" : "TINYTEXT";
    case ColumnType::MediumBlob: return is_binary ? "MEDIUMBLOB" : "MEDIUMTEXT";
    case ColumnType::LongBlob: return is_binary ? "LONGBLOB" : "LONGTEXT";
    case ColumnType::Blob: return is_binary ? "BLOB" : "TEXT";
    case ColumnType::String:
      // BINARY takes precedence: with both flags set the result is "BINARY", not "ENUM".
      if (is_binary) return "BINARY";
      return is_enum ? "ENUM" : "CHAR";
  }
  return "?";  // unreachable
}

namespace json = vorn_core::json;

json::Ordered column_type_to_json(ColumnType type) { return std::string(value_name(type)); }

// Accepts "Tiny" or {"Tiny": null}. The pointer to the inner value stays null for the string form,
// which is how the last check knows there is nothing to verify.
[[nodiscard]] json::Result<ColumnType> column_type_from_json(const json::Value& value) {
  const json::Value* unit = nullptr;
  std::string text;
  if (value.is_string()) {
    text = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    // A unit variant is also accepted in its object form {"Name": null}.
    if (value.size() != 1) return std::unexpected(json::Error::invalid_value(value, "map with a single key"));
    text = value.begin().key();
    unit = &value.begin().value();
  } else {
    return std::unexpected(json::Error::invalid_type(value, "enum ColumnType"));
  }
  // The variant is named first and its value checked after, so a wrong name
  // is reported as such in either form.
  const auto type = from_value_name(text);
  if (!type) {
    // The full list of names is built only on this failure path, for the error to show what was
    // expected.
    std::array<std::string_view, ALL_COLUMN_TYPES.size()> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = value_name(ALL_COLUMN_TYPES[i]);
    return std::unexpected(json::Error::unknown_variant(text, names));
  }
  if (unit != nullptr && !unit->is_null()) return std::unexpected(json::Error::invalid_type(*unit, "unit"));
  return *type;
}

json::Ordered column_flags_to_json(ColumnFlags flags) { return flags.to_string(); }

// An empty string is valid and gives the empty set, matching what column_flags_to_json writes for
// it. Parse failures keep their text and are wrapped as JSON errors.
[[nodiscard]] json::Result<ColumnFlags> column_flags_from_json(const json::Value& value) {
  if (!value.is_string())
    return std::unexpected(json::Error::invalid_type(value, "a string value of `|` separated flags"));
  auto flags = ColumnFlags::parse(value.get_ref<const std::string&>());
  if (!flags) return std::unexpected(json::Error::custom(std::move(flags.error())));
  return *flags;
}

}  // namespace vorn_mysql::protocol::text::column
