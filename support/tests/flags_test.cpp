/*
 * Exercises the flag-set template through a small derived set over an 8-bit word. Compile-time
 * assertions cover construction and union, while the run-time tests cover set operations and the
 * two text forms.
 */
#include "support/flags.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// A small set in the shape of the protocol's: two named bits, a known bit
// without a name (0x4), and the top bit unknown.
class Sample : public vorn_support::FlagSet<Sample, std::uint8_t, 0x7F> {
 public:
  static constexpr std::string_view TYPE_NAME = "Sample";
  // Only declared here because the class is still incomplete; the constexpr definitions follow
  // once it is complete.
  static const Sample LOW;
  static const Sample HIGH;
  static const std::array<Named, 2> NAMES;
  constexpr Sample() = default;
  using FlagSet::from_bits_retain;
};
inline constexpr Sample Sample::LOW = from_bits_retain(0x01);
inline constexpr Sample Sample::HIGH = from_bits_retain(0x40);
inline constexpr std::array<Sample::Named, 2> Sample::NAMES = {{{"LOW", LOW}, {"HIGH", HIGH}}};

// The operations are constexpr: the protocol's requested sets are constants.
static_assert((Sample::LOW | Sample::HIGH).bits() == 0x41);
static_assert(Sample::from_bits_truncate(0xFF).bits() == 0x7F);
static_assert(Sample::from_bits_retain(0xFF).bits() == 0xFF);

TEST(FlagSet, SetOperations) {
  auto set = Sample::LOW | Sample::HIGH;
  EXPECT_TRUE(set.contains(Sample::LOW | Sample::HIGH));
  EXPECT_TRUE(set.contains(Sample::empty()));
  set.remove(Sample::LOW);
  EXPECT_EQ(set, Sample::HIGH);
  // Containment needs every requested bit: 0x40 & 0x41 gives 0x40, not 0x41.
  EXPECT_FALSE(set.contains(Sample::LOW | Sample::HIGH));
  set.insert(Sample::LOW);
  EXPECT_EQ(set.bits(), 0x41);
  EXPECT_EQ((set & Sample::LOW), Sample::LOW);
  set &= Sample::HIGH;
  EXPECT_EQ(set, Sample::HIGH);
  set |= Sample::LOW;
  EXPECT_EQ(set.bits(), 0x41);
  EXPECT_TRUE(Sample::empty().is_empty());
  // Truncation masks 0x80 with 0x7F and leaves 0, so the unknown bit is gone; retaining it below
  // yields a non-empty set.
  EXPECT_FALSE(Sample::from_bits_truncate(0x80).contains(Sample::from_bits_retain(0x80)));
  EXPECT_NE(Sample::from_bits_retain(0x80), Sample::empty());
}

TEST(FlagSet, TextAndDebugForms) {
  struct Case {
    std::uint8_t bits;
    const char* text;
    const char* debug;
  };
  // Named bits are cleared before the rest is printed as one hex piece: 0xC5 without 0x01 and 0x40
  // leaves 0x84. That remainder mixes the unnamed known bit 0x04 with the unknown bit 0x80.
  const Case cases[] = {
      {0x00, "", "Sample(0x0)"},
      {0x01, "LOW", "Sample(LOW)"},
      {0x41, "LOW | HIGH", "Sample(LOW | HIGH)"},
      {0x04, "0x4", "Sample(0x4)"},
      {0xC5, "LOW | HIGH | 0x84", "Sample(LOW | HIGH | 0x84)"},
      {0xFF, "LOW | HIGH | 0xbe", "Sample(LOW | HIGH | 0xbe)"},
  };
  for (const auto& c : cases) {
    const auto set = Sample::from_bits_retain(c.bits);
    EXPECT_EQ(set.to_string(), c.text) << int(c.bits);
    EXPECT_EQ(set.debug(), c.debug) << int(c.bits);
  }
}

}  // namespace
