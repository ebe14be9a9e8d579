#pragma once
// The capability flags that client and server negotiate in the connection
// phase. The stream carries the negotiated set and hands it to the message
// codecs as their context.
#include <cstdint>

namespace vorn_mysql::protocol::capabilities {

class Capabilities {
 public:
  // Bits 0-11, 13, 15-26 and 30-37. Bits 32-37 are MariaDB's extended
  // capabilities; everything else a server may send is dropped.
  static constexpr std::uint64_t KNOWN_BITS = 0x3F'C7FF'AFFFull;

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

  constexpr Capabilities() = default;

  static constexpr Capabilities empty() { return Capabilities(); }
  // A set received from the server: unknown bits are dropped without error.
  static constexpr Capabilities from_bits_truncate(std::uint64_t bits) { return Capabilities(bits & KNOWN_BITS); }

  // What the client asks for; CONNECT_WITH_DB only when a database is named.
  static constexpr Capabilities requested(bool with_database);

  constexpr std::uint64_t bits() const { return bits_; }
  constexpr std::uint32_t low_word() const { return static_cast<std::uint32_t>(bits_); }
  constexpr std::uint32_t high_word() const { return static_cast<std::uint32_t>(bits_ >> 32); }

  constexpr bool is_empty() const { return bits_ == 0; }
  // Every bit of `other` is in this set.
  constexpr bool contains(Capabilities other) const { return (bits_ & other.bits_) == other.bits_; }
  constexpr void insert(Capabilities other) { bits_ |= other.bits_; }
  constexpr void remove(Capabilities other) { bits_ &= ~other.bits_; }

  constexpr Capabilities operator|(Capabilities other) const { return Capabilities(bits_ | other.bits_); }
  constexpr Capabilities operator&(Capabilities other) const { return Capabilities(bits_ & other.bits_); }
  constexpr Capabilities& operator|=(Capabilities other) {
    bits_ |= other.bits_;
    return *this;
  }
  constexpr Capabilities& operator&=(Capabilities other) {
    bits_ &= other.bits_;
    return *this;
  }
  constexpr bool operator==(const Capabilities&) const = default;

 private:
  constexpr explicit Capabilities(std::uint64_t bits) : bits_(bits) {}
  std::uint64_t bits_ = 0;
};

inline constexpr Capabilities Capabilities::MYSQL{0x1};
inline constexpr Capabilities Capabilities::FOUND_ROWS{0x2};
inline constexpr Capabilities Capabilities::CONNECT_WITH_DB{0x8};
inline constexpr Capabilities Capabilities::IGNORE_SPACE{0x100};
inline constexpr Capabilities Capabilities::PROTOCOL_41{0x200};
inline constexpr Capabilities Capabilities::SSL{0x800};
inline constexpr Capabilities Capabilities::TRANSACTIONS{0x2000};
inline constexpr Capabilities Capabilities::SECURE_CONNECTION{0x8000};
inline constexpr Capabilities Capabilities::MULTI_STATEMENTS{0x10000};
inline constexpr Capabilities Capabilities::MULTI_RESULTS{0x20000};
inline constexpr Capabilities Capabilities::PS_MULTI_RESULTS{0x40000};
inline constexpr Capabilities Capabilities::PLUGIN_AUTH{0x80000};
inline constexpr Capabilities Capabilities::PLUGIN_AUTH_LENENC_CLIENT_DATA{0x200000};
inline constexpr Capabilities Capabilities::DEPRECATE_EOF{0x1000000};

constexpr Capabilities Capabilities::requested(bool with_database) {
  Capabilities set = PROTOCOL_41 | IGNORE_SPACE | DEPRECATE_EOF | FOUND_ROWS | TRANSACTIONS | SECURE_CONNECTION |
                     PLUGIN_AUTH_LENENC_CLIENT_DATA | MULTI_STATEMENTS | MULTI_RESULTS | PLUGIN_AUTH |
                     PS_MULTI_RESULTS | SSL;
  if (with_database) set |= CONNECT_WITH_DB;
  return set;
}

}  // namespace vorn_mysql::protocol::capabilities
