/*
 * Pins down what a caller can observe of the library's error types: display text, debug form,
 * source chain and recovery of the concrete type. Most tests set error values beside literal
 * expected strings in a table and loop over it, so a change of wording fails at the row it
 * touches. Two small fakes supply a database error and a configuration error, and a helper turns
 * migration errors into general ones. The tests share no state. Operating system messages and
 * numbers, such as 111 for a refused connection, are those of Linux.
 */
#include "core/src/error.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/try.hpp"

#include "core/src/migrate/error.hpp"

using vorn_core::error::BoxDynError;
using vorn_core::error::DatabaseError;
using vorn_core::error::DatabaseErrorKind;
using vorn_core::error::Error;
using vorn_core::error::IoError;
using vorn_core::error::StdError;
using vorn_core::migrate::error::MigrateError;

namespace {

// Only the kind varies; all texts are fixed. The class leaves the violation tests, constraint(),
// table(), source() and is_transient_in_connect_phase() alone, so tests that call them see the
// base class's behaviour.
class FakeDbError final : public DatabaseError {
 public:
  explicit FakeDbError(DatabaseErrorKind kind) : kind_(kind) {}
  // Longer than message() on purpose of telling the two apart: the expected text of a wrapped
  // error contains the "1062 (23000): " prefix, so it must come from display().
  std::string display() const override { return "1062 (23000): Duplicate entry"; }
  std::string debug() const override { return "FakeDbError"; }
  std::string_view message() const override { return "Duplicate entry"; }
  std::optional<std::string> code() const override { return "23000"; }
  DatabaseErrorKind kind() const override { return kind_; }

 private:
  DatabaseErrorKind kind_;
};

// A typed error that has nothing to do with databases. Error::config has to keep its text
// reachable both in its own display and through source().
class UrlParseError final : public StdError {
 public:
  std::string display() const override { return "relative URL without a base"; }
  std::string debug() const override { return "RelativeUrlWithoutBase"; }
};

// Takes the migration error by value, so a table row can pass a bare alternative such as
// MigrateError::Dirty{9}, which converts first. The value is then given up to into_error().
Error migrate(MigrateError m) { return std::move(m).into_error(); }

}  // namespace

TEST(ErrorDisplay, EveryVariantHasItsText) {
  // Four rows below use this one const box, so each of them stores a copy of it.
  const BoxDynError inner = vorn_core::error::box_error("inner");
  struct Case {
    Error error;
    std::string display;
  };
  // ColumnIndexOutOfBounds takes the index first and the length second, but the text names them
  // the other way round: {5, 3} reads "the len is 3, but the index is 5". ColumnDecode prints its
  // column as given, so the quotes around id come from the row's own string.
  const Case cases[] = {
      {Error::config(UrlParseError{}), "error with configuration: relative URL without a base"},
      {Error::invalid_argument("abc"), "abc"},
      {Error(FakeDbError(DatabaseErrorKind::UniqueViolation)),
       "error returned from database: 1062 (23000): Duplicate entry"},
      {Error(std::make_error_code(std::errc::connection_refused)),
       "error communicating with database: Connection refused (os error 111)"},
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
    // The fmt formatter must give the same text as display(), or messages built with a format
    // string would differ from those built by hand.
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
  }
  // Copy initialization compiles only while the conversion from std::error_code stays implicit.
  // Code that returns a plain error code where an Error is expected needs the same.
  const Error io = std::make_error_code(std::errc::connection_refused);
  EXPECT_TRUE(io.is<Error::Io>());
}

// source() gives null when a variant wraps no other error, and otherwise a pointer to the wrapped
// one. Each error sits in a named local while its source is examined.
TEST(ErrorSource, WrappedErrorsStayReachable) {
  const Error invalid = Error::invalid_argument("abc");
  EXPECT_EQ(invalid.source(), nullptr);

  const Error db = FakeDbError(DatabaseErrorKind::Other);
  ASSERT_NE(db.source(), nullptr);
  EXPECT_EQ(db.source()->display(), "1062 (23000): Duplicate entry");
  EXPECT_EQ(db.source()->source(), nullptr);  // a database error reports no source of its own
  // The cast succeeds only if the wrapped object kept its concrete type, so a caller can get back
  // to details that the DatabaseError interface doesn't offer.
  EXPECT_NE(dynamic_cast<const FakeDbError*>(db.source()), nullptr);

  // tls() is given plain text just as invalid_argument() is, but it turns the text into an error
  // of its own, so here there is a source.
  const Error tls = Error::tls("handshake failed");
  ASSERT_NE(tls.source(), nullptr);
  EXPECT_EQ(tls.source()->display(), "handshake failed");

  const Error cfg = Error::config(UrlParseError{});
  ASSERT_NE(cfg.source(), nullptr);
  EXPECT_EQ(cfg.source()->display(), "relative URL without a base");

  // Migrate: both the display text and the source are the inner migration error.
  const Error m = migrate(MigrateError::VersionMismatch{4});
  ASSERT_NE(m.source(), nullptr);
  EXPECT_EQ(m.source()->display(), m.display());
  EXPECT_EQ(m.display(), "migration 4 was previously applied but has been modified");

  // An IoError can carry a context, which goes in front of the system's message: "writing: Broken
  // pipe (os error 32)". The middle part is taken from the error code itself; the number is
  // written out.
  const Error io = IoError(std::make_error_code(std::errc::broken_pipe), "writing");
  ASSERT_NE(io.source(), nullptr);
  EXPECT_EQ(io.source()->display(), "writing: " + std::make_error_code(std::errc::broken_pipe).message() + " (os error 32)");

  // Protocol holds text but no wrapped error, so it has no source, the same as the two variants
  // without any data.
  for (const Error& e : {Error(Error::RowNotFound{}), Error::protocol("x"), Error(Error::PoolClosed{})}) {
    EXPECT_EQ(e.source(), nullptr);
  }
}

// Named fields print in braces and positional ones in parentheses. Strings are quoted and escaped,
// so a "b" becomes Protocol("a \"b\""), and nested errors print their own debug form:
// Migrate(ExecuteMigration(RowNotFound, 42)).
TEST(ErrorDebug, StructuralForm) {
  struct Case {
    Error error;
    std::string debug;
  };
  const Case cases[] = {
      {Error::RowNotFound{}, "RowNotFound"},
      {Error::protocol("a \"b\""), "Protocol(\"a \\\"b\\\"\")"},
      {Error::TypeNotFound{"t"}, "TypeNotFound { type_name: \"t\" }"},
      {Error::ColumnIndexOutOfBounds{5, 3}, "ColumnIndexOutOfBounds { index: 5, len: 3 }"},
      {Error::ColumnDecode{"0", vorn_core::error::box_error("bad")},
       "ColumnDecode { index: \"0\", source: \"bad\" }"},
      {Error::config("oops"), "Configuration(\"oops\")"},
      {migrate(MigrateError::Dirty{9}), "Migrate(Dirty(9))"},
      {migrate(MigrateError::VersionTooNew{1, 2}), "Migrate(VersionTooNew(1, 2))"},
      {migrate(MigrateError::ExecuteMigration{Error::RowNotFound{}, 42}), "Migrate(ExecuteMigration(RowNotFound, 42))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.debug(), c.debug);
}

// Variants that wrap an error put their context first and the inner display text after a colon.
// Versions are signed, which the row with -2 covers.
TEST(MigrateErrorDisplay, EveryVariantHasItsText) {
  struct Case {
    MigrateError error;
    std::string display;
  };
  const Case cases[] = {
      {MigrateError::Execute{Error::PoolClosed{}},
       "while executing migrations: attempted to acquire a connection on a closed pool"},
      {MigrateError::ExecuteMigration{Error::RowNotFound{}, 42},
       "while executing migration 42: no rows returned by a query that expected to return at least one row"},
      {MigrateError::Source{vorn_core::error::box_error("no dir")}, "while resolving migrations: no dir"},
      {MigrateError::VersionMissing{1},
       "migration 1 was previously applied but is missing in the resolved migrations"},
      {MigrateError::VersionMismatch{-2}, "migration -2 was previously applied but has been modified"},
      {MigrateError::VersionNotPresent{3}, "migration 3 is not present in the migration source"},
      {MigrateError::VersionTooOld{3, 7}, "migration 3 is older than the latest applied migration 7"},
      {MigrateError::VersionTooNew{8, 7}, "migration 8 is newer than the latest applied migration 7"},
      {MigrateError::ForceNotSupported{},
       "database driver does not support force-dropping a database (Only PostgreSQL)"},
      {MigrateError::InvalidMixReversibleAndSimple{},
       "cannot mix reversible migrations with simple migrations. All migrations should be reversible or simple "
       "migrations"},
      {MigrateError::Dirty{5}, "migration 5 is partially applied; fix and remove row from `_vorn_migrations` table"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);

  // Error and MigrateError can hold each other. Here the general error is the inner one, and
  // source() must hand it out as an Error, not just as text.
  const MigrateError exec{MigrateError::ExecuteMigration{Error::RowNotFound{}, 42}};
  ASSERT_NE(exec.source(), nullptr);
  EXPECT_NE(dynamic_cast<const Error*>(exec.source()), nullptr);
  EXPECT_EQ(MigrateError(MigrateError::Dirty{1}).source(), nullptr);
}

// The macro formats its arguments and appends the module and the line in parentheses. The value 10
// under {:02x} becomes "0a".
TEST(ProtocolError, MessageEndsWithModuleAndLine) {
  const Error e = VORN_PROTOCOL_ERROR("vorn_core::io::buf", "expected {} got {:02x}", "x", 10);
  ASSERT_TRUE(e.is<Error::Protocol>());
  // regex_match has to cover the whole message, so nothing may follow the closing parenthesis. The
  // line is matched as digits only, so the test can move within the file.
  EXPECT_TRUE(std::regex_match(e.get_if<Error::Protocol>()->message,
                               std::regex(R"(expected x got 0a \(vorn_core::io::buf:\d+\))")));
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test
  // that leaves the line number open.
  EXPECT_EQ(e.display().rfind("encountered unexpected or invalid data: expected x got 0a (", 0), 0u);
}

// The three violation tests are derived from kind() alone. A not-null violation has no test of its
// own, so it answers false to all three, as Other does.
TEST(DatabaseErrorInterface, ViolationTestsFollowTheKind) {
  struct Case {
    DatabaseErrorKind kind;
    bool unique, foreign_key, check;
  };
  const Case cases[] = {
      {DatabaseErrorKind::UniqueViolation, true, false, false},
      {DatabaseErrorKind::ForeignKeyViolation, false, true, false},
      {DatabaseErrorKind::NotNullViolation, false, false, false},
      {DatabaseErrorKind::CheckViolation, false, false, true},
      {DatabaseErrorKind::Other, false, false, false},
  };
  for (const auto& c : cases) {
    const FakeDbError e(c.kind);
    EXPECT_EQ(e.is_unique_violation(), c.unique);
    EXPECT_EQ(e.is_foreign_key_violation(), c.foreign_key);
    EXPECT_EQ(e.is_check_violation(), c.check);
    // The fake overrides none of these, so they show the defaults a driver gets: not transient,
    // and no constraint or table name.
    EXPECT_FALSE(e.is_transient_in_connect_phase());
    EXPECT_EQ(e.constraint(), std::nullopt);
    EXPECT_EQ(e.table(), std::nullopt);
  }
}

TEST(ErrorBox, StoredAndRecoveredByType) {
  BoxDynError boxed = Error(Error::ColumnNotFound{"name"}).into_box();
  EXPECT_EQ(boxed->display(), "no column found for name: name");
  const Error* back = vorn_core::error::downcast<Error>(boxed);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->is<Error::ColumnNotFound>());
  // Asking for a type the box doesn't hold gives null, so a caller can try several types in turn.
  EXPECT_EQ(vorn_core::error::downcast<MigrateError>(boxed), nullptr);

  const BoxDynError text = vorn_core::error::box_error(std::string("plain"));
  EXPECT_EQ(text->display(), "plain");
  EXPECT_EQ(text->source(), nullptr);
}

// The two lambdas fail with different error types, while run() returns Error. TRY leaves run() at
// the failing call and converts the error on the way, so the variant shows which conversion was
// chosen.
TEST(ErrorConversion, TryConvertsDatabaseAndIoErrors) {
  auto db = []() -> std::expected<int, FakeDbError> { return std::unexpected(FakeDbError(DatabaseErrorKind::Other)); };
  auto io = []() -> std::expected<int, std::error_code> {
    return std::unexpected(std::make_error_code(std::errc::timed_out));
  };
  auto run = [&](bool first) -> std::expected<int, Error> {
    if (first) return TRY(db());
    return TRY(io());
  };
  EXPECT_TRUE(run(true).error().is<Error::Database>());
  EXPECT_TRUE(run(false).error().is<Error::Io>());
  // kind() and is<>() are two ways to ask for the same variant and must agree.
  EXPECT_EQ(run(false).error().kind(), Error::Kind::Io);
}

namespace {

// The kind is worked out from the error number: 2 gives NotFound, 13 PermissionDenied and 21
// IsADirectory.
TEST(IoErrorText, DebugFormNamesTheKind) {
  using vorn_core::error::io_error_debug;
  EXPECT_EQ(io_error_debug(std::make_error_code(std::errc::no_such_file_or_directory)),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  EXPECT_EQ(io_error_debug(std::make_error_code(std::errc::permission_denied)),
            "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }");
  EXPECT_EQ(io_error_debug(std::make_error_code(std::errc::is_a_directory)),
            "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }");
  // A number without a kind name of its own still prints its code and message, under
  // Uncategorized. This code belongs to the system category, while the ones above come from the
  // generic category.
  EXPECT_EQ(io_error_debug(std::error_code(ENOEXEC, std::system_category())),
            "Os { code: 8, kind: Uncategorized, message: \"Exec format error\" }");
}

}  // namespace
