#pragma once
// The server status flags that OK and EOF packets carry. The driver only
// tests MORE_RESULTS_EXISTS: another result of the same statement follows.
#include <array>
#include <cstdint>
#include <string_view>

#include "support/flags.hpp"

namespace vorn_mysql::protocol::response::status {

// 0x0001, 0x0002 and 0x0008-0x4000 are known; 0x0004 and 0x8000 are no
// status flags.
class Status : public vorn_support::FlagSet<Status, std::uint16_t, 0x7FFB> {
 public:
  static constexpr std::string_view TYPE_NAME = "Status";

  static const Status IN_TRANS;
  static const Status AUTOCOMMIT;
  static const Status MORE_RESULTS_EXISTS;
  // The named flags, for the debug text; the other known bits are only carried.
  static const std::array<Named, 3> NAMES;

  constexpr Status() = default;
};

inline constexpr Status Status::IN_TRANS = from_bits_retain(0x0001);
inline constexpr Status Status::AUTOCOMMIT = from_bits_retain(0x0002);
inline constexpr Status Status::MORE_RESULTS_EXISTS = from_bits_retain(0x0008);

inline constexpr std::array<Status::Named, 3> Status::NAMES = {{
    {"IN_TRANS", IN_TRANS},
    {"AUTOCOMMIT", AUTOCOMMIT},
    {"MORE_RESULTS_EXISTS", MORE_RESULTS_EXISTS},
}};

}  // namespace vorn_mysql::protocol::response::status
