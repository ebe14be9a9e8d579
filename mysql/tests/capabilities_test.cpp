/*
 * Tests the capability set as a 64-bit word: which received bits survive, which ones the client
 * asks for, how sets combine and how they print. The literal masks pin exact bit positions, so a
 * changed constant shows up here.
 */
#include "mysql/src/protocol/capabilities.hpp"

#include <gtest/gtest.h>

using vorn_mysql::protocol::capabilities::Capabilities;

TEST(Capabilities, UnknownBitsAreDropped) {
  struct Case {
    std::uint64_t received;
    std::uint64_t kept;
  };
  // The all-ones case gives the full mask: bits 12, 14, 27 to 29 and 38 upwards are cleared, the
  // rest kept. The mixed case keeps bits 0 and 37 and loses only bit 12.
  const Case cases[] = {
      {1ull << 12, 0},
      {1ull << 14, 0},
      {1ull << 27 | 1ull << 28 | 1ull << 29, 0},
      {1ull << 38, 0},
      {1ull << 63, 0},
      {~0ull, 0x3F'C7FF'AFFFull},
      {0x1ull | 1ull << 37 | 1ull << 12, 0x1ull | 1ull << 37},
      {0x200, 0x200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Capabilities::from_bits_truncate(c.received).bits(), c.kept) << std::hex << c.received;
  }
}

TEST(Capabilities, RequestedSet) {
  const auto without_db = Capabilities::requested(false);
  const auto with_db = Capabilities::requested(true);
  // The two words differ by 0x8, the CONNECT_WITH_DB bit; nothing requested lies above bit 31, so
  // the high word is zero.
  EXPECT_EQ(without_db.bits(), 0x012F'AB02u);
  EXPECT_EQ(with_db.bits(), 0x012F'AB0Au);
  EXPECT_EQ(with_db.high_word(), 0u);
  EXPECT_EQ(with_db.low_word(), 0x012F'AB0Au);
  EXPECT_FALSE(with_db.contains(Capabilities::MYSQL));
  EXPECT_TRUE(with_db.contains(Capabilities::CONNECT_WITH_DB));
  EXPECT_FALSE(without_db.contains(Capabilities::CONNECT_WITH_DB));
}

TEST(Capabilities, SetOperations) {
  // A server without DEPRECATE_EOF: the negotiated set lacks it, so EOF packets are read as such.
  const auto server = Capabilities::from_bits_truncate(0x3F'C7FF'AFFFull & ~Capabilities::DEPRECATE_EOF.bits());
  const auto negotiated = Capabilities::requested(false) & server;
  EXPECT_FALSE(negotiated.contains(Capabilities::DEPRECATE_EOF));
  // contains with a union asks for both flags at once, not for either.
  EXPECT_TRUE(negotiated.contains(Capabilities::PROTOCOL_41 | Capabilities::SSL));

  auto set = Capabilities::SSL | Capabilities::MYSQL;
  set.remove(Capabilities::SSL);
  EXPECT_EQ(set, Capabilities::MYSQL);
  set.insert(Capabilities::from_bits_truncate(1ull << 33));
  // Bit 33 of the whole is bit 1 of the high word, hence 2; MYSQL is bit 0, hence the low word 1.
  EXPECT_EQ(set.high_word(), 2u);
  EXPECT_EQ(set.low_word(), 1u);
  EXPECT_TRUE(Capabilities::empty().is_empty());
  EXPECT_TRUE(set.contains(Capabilities::empty()));
}

TEST(Capabilities, DebugText) {
  // Names come in ascending bit order, not in the order in which the flags were combined.
  EXPECT_EQ(Capabilities::requested(true).debug(),
            "Capabilities(FOUND_ROWS | CONNECT_WITH_DB | IGNORE_SPACE | PROTOCOL_41 | SSL | TRANSACTIONS | "
            "SECURE_CONNECTION | MULTI_STATEMENTS | MULTI_RESULTS | PS_MULTI_RESULTS | PLUGIN_AUTH | "
            "PLUGIN_AUTH_LENENC_CLIENT_DATA | DEPRECATE_EOF)");
  // Known bits without a name (here a MariaDB extended one) show as one hex piece.
  EXPECT_EQ((Capabilities::MYSQL | Capabilities::from_bits_truncate(1ull << 33 | 1ull << 4)).debug(),
            "Capabilities(MYSQL | 0x200000010)");
  // The empty set still prints a hex zero, so the parentheses are never blank.
  EXPECT_EQ(Capabilities::empty().debug(), "Capabilities(0x0)");
}
