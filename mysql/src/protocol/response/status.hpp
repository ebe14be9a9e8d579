#pragma once
// The server status flags that OK and EOF packets carry. The driver only
// tests MORE_RESULTS_EXISTS: another result of the same statement follows.
#include <cstdint>

namespace vorn_mysql::protocol::response::status {

class Status {
 public:
  // 0x0001, 0x0002 and 0x0008-0x4000; 0x0004 and 0x8000 are no status flags.
  static constexpr std::uint16_t KNOWN_BITS = 0x7FFB;

  static const Status IN_TRANS;
  static const Status AUTOCOMMIT;
  static const Status MORE_RESULTS_EXISTS;

  constexpr Status() = default;
  static constexpr Status from_bits_truncate(std::uint16_t bits) {
    return Status(static_cast<std::uint16_t>(bits & KNOWN_BITS));
  }

  constexpr std::uint16_t bits() const { return bits_; }
  constexpr bool is_empty() const { return bits_ == 0; }
  constexpr bool contains(Status other) const { return (bits_ & other.bits_) == other.bits_; }
  constexpr bool operator==(const Status&) const = default;

 private:
  constexpr explicit Status(std::uint16_t bits) : bits_(bits) {}
  std::uint16_t bits_ = 0;
};

inline constexpr Status Status::IN_TRANS{0x0001};
inline constexpr Status Status::AUTOCOMMIT{0x0002};
inline constexpr Status Status::MORE_RESULTS_EXISTS{0x0008};

}  // namespace vorn_mysql::protocol::response::status
