#pragma once
// The capability flags that client and server negotiate in the connection
// phase. The stream carries the negotiated set and hands it to the message
// codecs as their context.
#include <array>
#include <cstdint>
#include <string_view>

#include "support/flags.hpp"

namespace vorn_mysql::protocol::capabilities {

// Bits 0-11, 13, 15-26 and 30-37. Bits 32-37 are MariaDB's extended
// capabilities; everything else a server may send is dropped.
class Capabilities : public vorn_support::FlagSet<Capabilities, std::uint64_t, 0x3F'C7FF'AFFFull> {
 public:
  static constexpr std::string_view TYPE_NAME = "Capabilities";

  static const Capabilities MYSQL;
  static const Capabilities FOUND_ROWS;
  static const Capabilities CONNECT_WITH_DB;
  static const Capabilities IGNORE_SPACE;
  static const Capabilities PROTOCOL_41;
  static const Capabilities SSL;
  static const Capabilities TRANSACTIONS;
  static const Capabilities SECURE_CONNECTION;
  static const Capabilities MULTI_STATEMENTS;
  static const Capabilities MULTI_RESULTS;
  static const Capabilities PS_MULTI_RESULTS;
  static const Capabilities PLUGIN_AUTH;
  static const Capabilities PLUGIN_AUTH_LENENC_CLIENT_DATA;
  static const Capabilities DEPRECATE_EOF;
  // The named flags in bit order, for the debug text; the other known bits
  // have no name here and are only carried.
  static const std::array<Named, 14> NAMES;

  constexpr Capabilities() = default;

  // What the client asks for; CONNECT_WITH_DB only when a database is named.
  static constexpr Capabilities requested(bool with_database);

  constexpr std::uint32_t low_word() const { return static_cast<std::uint32_t>(bits()); }
  constexpr std::uint32_t high_word() const { return static_cast<std::uint32_t>(bits() >> 32); }
};

inline constexpr Capabilities Capabilities::MYSQL = from_bits_retain(0x1);
inline constexpr Capabilities Capabilities::FOUND_ROWS = from_bits_retain(0x2);
inline constexpr Capabilities Capabilities::CONNECT_WITH_DB = from_bits_retain(0x8);
inline constexpr Capabilities Capabilities::IGNORE_SPACE = from_bits_retain(0x100);
inline constexpr Capabilities Capabilities::PROTOCOL_41 = from_bits_retain(0x200);
inline constexpr Capabilities Capabilities::SSL = from_bits_retain(0x800);
inline constexpr Capabilities Capabilities::TRANSACTIONS = from_bits_retain(0x2000);
inline constexpr Capabilities Capabilities::SECURE_CONNECTION = from_bits_retain(0x8000);
inline constexpr Capabilities Capabilities::MULTI_STATEMENTS = from_bits_retain(0x10000);
inline constexpr Capabilities Capabilities::MULTI_RESULTS = from_bits_retain(0x20000);
inline constexpr Capabilities Capabilities::PS_MULTI_RESULTS = from_bits_retain(0x40000);
inline constexpr Capabilities Capabilities::PLUGIN_AUTH = from_bits_retain(0x80000);
inline constexpr Capabilities Capabilities::PLUGIN_AUTH_LENENC_CLIENT_DATA = from_bits_retain(0x200000);
inline constexpr Capabilities Capabilities::DEPRECATE_EOF = from_bits_retain(0x1000000);

inline constexpr std::array<Capabilities::Named, 14> Capabilities::NAMES = {{
    {"MYSQL", MYSQL},
    {"FOUND_ROWS", FOUND_ROWS},
    {"CONNECT_WITH_DB", CONNECT_WITH_DB},
    {"IGNORE_SPACE", IGNORE_SPACE},
    {"PROTOCOL_41", PROTOCOL_41},
    {"SSL", SSL},
    {"TRANSACTIONS", TRANSACTIONS},
    {"SECURE_CONNECTION", SECURE_CONNECTION},
    {"MULTI_STATEMENTS", MULTI_STATEMENTS},
    {"MULTI_RESULTS", MULTI_RESULTS},
    {"PS_MULTI_RESULTS", PS_MULTI_RESULTS},
    {"PLUGIN_AUTH", PLUGIN_AUTH},
    {"PLUGIN_AUTH_LENENC_CLIENT_DATA", PLUGIN_AUTH_LENENC_CLIENT_DATA},
    {"DEPRECATE_EOF", DEPRECATE_EOF},
}};

constexpr Capabilities Capabilities::requested(bool with_database) {
  Capabilities set = PROTOCOL_41 | IGNORE_SPACE | DEPRECATE_EOF | FOUND_ROWS | TRANSACTIONS | SECURE_CONNECTION |
                     PLUGIN_AUTH_LENENC_CLIENT_DATA | MULTI_STATEMENTS | MULTI_RESULTS | PLUGIN_AUTH |
                     PS_MULTI_RESULTS | SSL;
  if (with_database) set |= CONNECT_WITH_DB;
  return set;
}

}  // namespace vorn_mysql::protocol::capabilities
