#pragma once
// A server error (an ERR packet) behind the core's database-error interface.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/error.hpp"
#include "mysql/src/protocol/response/err.hpp"

namespace vorn_mysql::error {

class MySqlDatabaseError final : public vorn_core::error::DatabaseError {
 public:
  explicit MySqlDatabaseError(protocol::response::err::ErrPacket packet) : packet_(std::move(packet)) {}

  // The SQLSTATE, when the server sent one.
  std::optional<std::string_view> sql_state() const { return packet_.sql_state; }
  std::uint16_t number() const { return packet_.error_code; }
  std::string_view message() const override { return packet_.error_message; }
  std::optional<std::string> code() const override { return packet_.sql_state; }
  // By error number: duplicate keys, foreign keys, NOT NULL and CHECK
  // constraints; everything else is Other.
  vorn_core::error::DatabaseErrorKind kind() const override;

  // "1062 (23000): Duplicate entry …", or "1040: Too many connections" without SQLSTATE.
  std::string display() const override;
  // MySqlDatabaseError { code: Some("23000"), number: 1062, message: "…" }
  std::string debug() const override;

 private:
  protocol::response::err::ErrPacket packet_;
};

}  // namespace vorn_mysql::error
