#pragma once
// One shape for the protocol's bit sets (capabilities, server status, column
// flags): a word of bits with named constants, built from a received word with
// the bits the set does not know dropped.
//
//   class Status : public vorn_support::FlagSet<Status, std::uint16_t, 0x7FFB> {
//    public:
//     static constexpr std::string_view TYPE_NAME = "Status";
//     static const Status IN_TRANS;                 // named constants, defined
//     static const std::array<Named, 1> NAMES;      // below the class
//   };
//   inline constexpr Status Status::IN_TRANS = from_bits_retain(0x0001);
//   inline constexpr std::array<Status::Named, 1> Status::NAMES = {{{"IN_TRANS", IN_TRANS}}};
//
// `NAMES` lists the named constants in declaration order: the order in which
// the text form shows them. A set that may hold bits it does not know (a
// column-flag text read back from a cache file) makes `from_bits_retain`
// public (`using FlagSet::from_bits_retain;`).
#include <array>
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace vorn_support {

template <class Derived, std::unsigned_integral Word, Word Known>
class FlagSet {
 public:
  using word_type = Word;
  // Every bit the set knows; from_bits_truncate keeps only these.
  static constexpr Word KNOWN_BITS = Known;

  // One entry of the derived set's NAMES table.
  struct Named {
    std::string_view name;
    Derived flag;
  };

  static constexpr Derived empty() { return Derived(); }
  // A word received from a peer: bits the set does not know are dropped
  // without error.
  static constexpr Derived from_bits_truncate(Word bits) { return from_bits_retain(bits & Known); }

  constexpr Word bits() const { return bits_; }
  constexpr bool is_empty() const { return bits_ == 0; }
  // Every bit of `other` is in this set.
  constexpr bool contains(Derived other) const { return (bits_ & other.bits_) == other.bits_; }
  constexpr void insert(Derived other) { bits_ = static_cast<Word>(bits_ | other.bits_); }
  constexpr void remove(Derived other) { bits_ = static_cast<Word>(bits_ & ~other.bits_); }

  constexpr Derived operator|(Derived other) const { return from_bits_retain(bits_ | other.bits_); }
  constexpr Derived operator&(Derived other) const { return from_bits_retain(bits_ & other.bits_); }
  constexpr Derived& operator|=(Derived other) {
    insert(other);
    return self();
  }
  constexpr Derived& operator&=(Derived other) {
    bits_ = static_cast<Word>(bits_ & other.bits_);
    return self();
  }
  constexpr bool operator==(const FlagSet&) const = default;

  // Text form: the names of the set constants in NAMES order joined by
  // " | ", bits no name covers as a trailing lower-case "0x…" piece, the
  // empty set as the empty text.
  std::string to_string() const {
    std::string out;
    Word remaining = bits_;
    for (const auto& [name, flag] : Derived::NAMES) {
      if (!contains(flag)) continue;
      if (!out.empty()) out += " | ";
      out += name;
      remaining = static_cast<Word>(remaining & ~flag.bits_);
    }
    if (remaining != 0) {
      if (!out.empty()) out += " | ";
      out += "0x";
      append_hex(out, remaining);
    }
    return out;
  }
  // "TYPE_NAME(<text form>)", or "TYPE_NAME(0x0)" for the empty set.
  std::string debug() const {
    return std::string(Derived::TYPE_NAME) + "(" + (is_empty() ? std::string("0x0") : to_string()) + ")";
  }

 protected:
  constexpr FlagSet() = default;
  // Every bit of the word kept, known or not: the named constants are built
  // with it.
  static constexpr Derived from_bits_retain(Word bits) {
    Derived set;
    set.bits_ = static_cast<Word>(bits);
    return set;
  }

 private:
  constexpr Derived& self() { return static_cast<Derived&>(*this); }
  static void append_hex(std::string& out, Word value) {
    std::array<char, 2 * sizeof(Word)> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
    (void)ec;  // the buffer holds every digit of a Word
    out.append(digits.data(), end);
  }

  Word bits_ = 0;
};

}  // namespace vorn_support
