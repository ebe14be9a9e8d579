#pragma once
// The two small values with which the protocol describes a column: the
// one-byte type code and the 16-bit flag set. Both also live in the offline
// cache files, the type by its value name and the flags by their text form.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "core/src/json.hpp"
#include "mysql/src/protocol/capabilities.hpp"
#include "support/flags.hpp"

namespace vorn_mysql::protocol::text::column {

// Where this module's protocol errors say they come from.
inline constexpr std::string_view MODULE = "vorn_mysql::protocol::text::column";

enum class ColumnType : std::uint8_t {
  Decimal = 0x00,
  Tiny = 0x01,
  Short = 0x02,
  Long = 0x03,
  Float = 0x04,
  Double = 0x05,
  Null = 0x06,
  Timestamp = 0x07,
  LongLong = 0x08,
  Int24 = 0x09,
  Date = 0x0A,
  Time = 0x0B,
  Datetime = 0x0C,
  Year = 0x0D,
  VarChar = 0x0F,
  Bit = 0x10,
  Json = 0xF5,
  NewDecimal = 0xF6,
  Enum = 0xF7,
  Set = 0xF8,
  TinyBlob = 0xF9,
  MediumBlob = 0xFA,
  LongBlob = 0xFB,
  Blob = 0xFC,
  VarString = 0xFD,
  String = 0xFE,
  Geometry = 0xFF,
};

// Every column type in declaration order (also the order in which a reader
// lists the names it expects).
inline constexpr std::array<ColumnType, 27> ALL_COLUMN_TYPES = {
    ColumnType::Decimal,   ColumnType::Tiny,       ColumnType::Short,     ColumnType::Long,
    ColumnType::Float,     ColumnType::Double,     ColumnType::Null,      ColumnType::Timestamp,
    ColumnType::LongLong,  ColumnType::Int24,      ColumnType::Date,      ColumnType::Time,
    ColumnType::Datetime,  ColumnType::Year,       ColumnType::VarChar,   ColumnType::Bit,
    ColumnType::Json,      ColumnType::NewDecimal, ColumnType::Enum,      ColumnType::Set,
    ColumnType::TinyBlob,  ColumnType::MediumBlob, ColumnType::LongBlob,  ColumnType::Blob,
    ColumnType::VarString, ColumnType::String,     ColumnType::Geometry,
};

// The 16-bit column flag set; the named bits are 0xBFFF (0x4000 has no
// name). Holds a plain word, which may carry the unnamed bit when built with
// from_bits_retain.
class ColumnFlags : public vorn_support::FlagSet<ColumnFlags, std::uint16_t, 0xBFFF> {
 public:
  static constexpr std::string_view TYPE_NAME = "ColumnFlags";

  static const ColumnFlags NOT_NULL;
  static const ColumnFlags PRIMARY_KEY;
  static const ColumnFlags UNIQUE_KEY;
  static const ColumnFlags MULTIPLE_KEY;
  static const ColumnFlags BLOB;
  static const ColumnFlags UNSIGNED;
  static const ColumnFlags ZEROFILL;
  static const ColumnFlags BINARY;
  static const ColumnFlags ENUM;
  static const ColumnFlags AUTO_INCREMENT;
  static const ColumnFlags TIMESTAMP;
  static const ColumnFlags SET;
  static const ColumnFlags NO_DEFAULT_VALUE;
  static const ColumnFlags ON_UPDATE_NOW;
  static const ColumnFlags NUM;
  // Declaration order: the order in which the text form lists the names.
  static const std::array<Named, 15> NAMES;

  // The union of every named flag.
  static constexpr std::uint16_t ALL_BITS = KNOWN_BITS;

  constexpr ColumnFlags() = default;

  using FlagSet::from_bits_retain;

  // to_string() is the text form (FlagSet): also the display text and the
  // cache-file form. debug() is "ColumnFlags(<text form>)", or
  // "ColumnFlags(0x0)" for the empty set.

  // Reads the text form back. Unnamed bits given in hexadecimal are kept.
  // Fails with "encountered empty flag", "invalid hex flag" or
  // "unrecognized named flag".
  [[nodiscard]] static std::expected<ColumnFlags, std::string> parse(std::string_view text);
};

inline constexpr ColumnFlags ColumnFlags::NOT_NULL = from_bits_retain(0x0001);
inline constexpr ColumnFlags ColumnFlags::PRIMARY_KEY = from_bits_retain(0x0002);
inline constexpr ColumnFlags ColumnFlags::UNIQUE_KEY = from_bits_retain(0x0004);
inline constexpr ColumnFlags ColumnFlags::MULTIPLE_KEY = from_bits_retain(0x0008);
inline constexpr ColumnFlags ColumnFlags::BLOB = from_bits_retain(0x0010);
inline constexpr ColumnFlags ColumnFlags::UNSIGNED = from_bits_retain(0x0020);
inline constexpr ColumnFlags ColumnFlags::ZEROFILL = from_bits_retain(0x0040);
inline constexpr ColumnFlags ColumnFlags::BINARY = from_bits_retain(0x0080);
inline constexpr ColumnFlags ColumnFlags::ENUM = from_bits_retain(0x0100);
inline constexpr ColumnFlags ColumnFlags::AUTO_INCREMENT = from_bits_retain(0x0200);
inline constexpr ColumnFlags ColumnFlags::TIMESTAMP = from_bits_retain(0x0400);
inline constexpr ColumnFlags ColumnFlags::SET = from_bits_retain(0x0800);
inline constexpr ColumnFlags ColumnFlags::NO_DEFAULT_VALUE = from_bits_retain(0x1000);
inline constexpr ColumnFlags ColumnFlags::ON_UPDATE_NOW = from_bits_retain(0x2000);
inline constexpr ColumnFlags ColumnFlags::NUM = from_bits_retain(0x8000);

inline constexpr std::array<ColumnFlags::Named, 15> ColumnFlags::NAMES = {{
    {"NOT_NULL", NOT_NULL},
    {"PRIMARY_KEY", PRIMARY_KEY},
    {"UNIQUE_KEY", UNIQUE_KEY},
    {"MULTIPLE_KEY", MULTIPLE_KEY},
    {"BLOB", BLOB},
    {"UNSIGNED", UNSIGNED},
    {"ZEROFILL", ZEROFILL},
    {"BINARY", BINARY},
    {"ENUM", ENUM},
    {"AUTO_INCREMENT", AUTO_INCREMENT},
    {"TIMESTAMP", TIMESTAMP},
    {"SET", SET},
    {"NO_DEFAULT_VALUE", NO_DEFAULT_VALUE},
    {"ON_UPDATE_NOW", ON_UPDATE_NOW},
    {"NUM", NUM},
}};

// The value name of a type ("VarString"); also its debug text and JSON form.
std::string_view value_name(ColumnType type);
// The type of a value name, compared exactly (case-sensitive).
std::optional<ColumnType> from_value_name(std::string_view name);

// The type of a wire code, or Error::Protocol "unknown column type 0x.." for
// the codes that are no column type (0x0e, 0x11 to 0xf4). The argument is one
// byte despite the name.
[[nodiscard]] std::expected<ColumnType, vorn_core::error::Error> try_from_u16(std::uint8_t code);

// The SQL type name for a type, its flags and its optional maximum size.
std::string_view name(ColumnType type, ColumnFlags flags, std::optional<std::uint32_t> max_size);

// JSON forms inside the cache files: the type as its value name, the flags as
// their text form. The readers are strict and fail with the reader's texts.
vorn_core::json::Ordered column_type_to_json(ColumnType type);
[[nodiscard]] vorn_core::json::Result<ColumnType> column_type_from_json(const vorn_core::json::Value& value);
vorn_core::json::Ordered column_flags_to_json(ColumnFlags flags);
[[nodiscard]] vorn_core::json::Result<ColumnFlags> column_flags_from_json(const vorn_core::json::Value& value);

// A decoded column-definition packet (ColumnDefinition41), sent for every
// parameter and result column. The names are slices of the packet, checked
// as UTF-8 only when asked for.
struct ColumnDefinition {
  vorn_core::bytes::Bytes catalog;
  vorn_core::bytes::Bytes schema;
  // The table name as the statement wrote it (after any alias).
  vorn_core::bytes::Bytes table_alias;
  // The underlying table.
  vorn_core::bytes::Bytes table;
  // The collation id of the column.
  std::uint16_t char_set = 0;
  // The protocol's column length.
  std::uint32_t max_size = 0;
  ColumnType type = ColumnType::Null;
  // Unnamed bits are dropped.
  ColumnFlags flags;
  std::uint8_t decimals = 0;

  // The underlying column name / the name the client sees (after AS), as
  // text; invalid UTF-8 is Error::Protocol with the UTF-8 error's text.
  [[nodiscard]] std::expected<std::string_view, vorn_core::error::Error> name() const;
  [[nodiscard]] std::expected<std::string_view, vorn_core::error::Error> alias() const;
  const vorn_core::bytes::Bytes& name_bytes() const { return name_; }
  const vorn_core::bytes::Bytes& alias_bytes() const { return alias_; }

  // Six length-encoded strings, the fixed-fields length (ignored), collation,
  // column length, type, flags, decimals; later bytes are ignored. An unknown
  // type code fails after every fixed field was read. The capabilities are
  // not consulted.
  [[nodiscard]] static std::expected<ColumnDefinition, vorn_core::error::Error> decode_with(vorn_core::bytes::Bytes buf,
                                                                              capabilities::Capabilities);

 private:
  vorn_core::bytes::Bytes alias_;
  vorn_core::bytes::Bytes name_;
};

}  // namespace vorn_mysql::protocol::text::column

// Display text of the flags: their text form.
template <>
struct fmt::formatter<vorn_mysql::protocol::text::column::ColumnFlags> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(vorn_mysql::protocol::text::column::ColumnFlags flags, FormatContext& ctx) const {
    const std::string text = flags.to_string();
    return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
  }
};

// A type prints as its value name.
template <>
struct fmt::formatter<vorn_mysql::protocol::text::column::ColumnType> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(vorn_mysql::protocol::text::column::ColumnType type, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(vorn_mysql::protocol::text::column::value_name(type), ctx);
  }
};
