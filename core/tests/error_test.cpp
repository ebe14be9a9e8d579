#include "core/src/error.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/src/migrate/error.hpp"

using vorn_core::error::BoxDynError;
using vorn_core::error::DatabaseError;
using vorn_core::error::DatabaseErrorKind;
using vorn_core::error::Error;
using vorn_core::error::IoError;
using vorn_core::error::StdError;
using vorn_core::migrate::error::MigrateError;

namespace {

class FakeDbError final : public DatabaseError {
 public:
  explicit FakeDbError(DatabaseErrorKind kind) : kind_(kind) {}
  std::string display() const override { return "1062 (23000): Duplicate entry"; }
  std::string debug() const override { return "FakeDbError"; }
  std::string_view message() const override { return "Duplicate entry"; }
  std::optional<std::string> code() const override { return "23000"; }
  DatabaseErrorKind kind() const override { return kind_; }

 private:
  DatabaseErrorKind kind_;
};

class UrlParseError final : public StdError {
 public:
  std::string display() const override { return "relative URL without a base"; }
  std::string debug() const override { return "RelativeUrlWithoutBase"; }
};

Error migrate(MigrateError m) { return std::move(m).into_error(); }

}  // namespace

TEST(ErrorDisplay, EveryVariantHasItsText) {
  const BoxDynError inner = vorn_core::error::box_error("inner");
  struct Case {
    Error error;
    std::string display;
  };
  const Case cases[] = {
      {Error::config(UrlParseError{}), "error with configuration: relative URL without a base"},
      {Error::invalid_argument("abc"), "abc"},
      {Error(FakeDbError(DatabaseErrorKind::UniqueViolation)),
       "error returned from database: 1062 (23000): Duplicate entry"},
      {Error::tls("bad certificate"), "error occurred while attempting to establish a TLS connection: bad certificate"},
      {Error::protocol("junk"), "encountered unexpected or invalid data: junk"},
      {Error::RowNotFound{}, "no rows returned by a query that expected to return at least one row"},
      {Error::TypeNotFound{"citext"}, "type named citext not found"},
      {Error::ColumnIndexOutOfBounds{5, 3}, "column index out of bounds: the len is 3, but the index is 5"},
      {Error::ColumnNotFound{"id"}, "no column found for name: id"},
      {Error::ColumnDecode{"\"id\"", inner}, "error occurred while decoding column \"id\": inner"},
      {Error::Encode{inner}, "error occurred while encoding a value: inner"},
      {Error::Decode{inner}, "error occurred while decoding: inner"},
      {Error::AnyDriverError{inner}, "error in Any driver mapping: inner"},
      {Error::PoolTimedOut{}, "pool timed out while waiting for an open connection"},
      {Error::PoolClosed{}, "attempted to acquire a connection on a closed pool"},
      {Error::WorkerCrashed{}, "attempted to communicate with a crashed background worker"},
      {migrate(MigrateError::VersionTooOld{3, 7}), "migration 3 is older than the latest applied migration 7"},
      {Error::InvalidSavePointStatement{}, "attempted to call begin_with at non-zero transaction depth"},
      {Error::BeginFailed{}, "got unexpected connection status after attempting to begin transaction"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
  }
  const Error io = std::make_error_code(std::errc::connection_refused);
  EXPECT_TRUE(io.is<Error::Io>());
  EXPECT_EQ(io.display().rfind("error communicating with database: ", 0), 0u);
}
