#include <gtest/gtest.h>

#include "core/src/error.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/response/eof.hpp"
#include "mysql/src/protocol/response/err.hpp"
#include "mysql/src/protocol/response/ok.hpp"
#include "mysql/src/query_result.hpp"
#include "mysql/tests/wire_support.hpp"

using namespace wire_test;
using vorn_core::error::DatabaseErrorKind;
using vorn_mysql::error::MySqlDatabaseError;
using vorn_mysql::protocol::capabilities::Capabilities;
using vorn_mysql::protocol::packet::Packet;
using vorn_mysql::protocol::response::eof::EofPacket;
using vorn_mysql::protocol::response::err::ErrPacket;
using vorn_mysql::protocol::response::ok::OkPacket;
using vorn_mysql::protocol::response::status::Status;
using vorn_mysql::query_result::MySqlQueryResult;

namespace {
const std::string OK_MODULE = "vorn_mysql::protocol::response::ok";
const std::string EOF_MODULE = "vorn_mysql::protocol::response::eof";
const std::string ERR_MODULE = "vorn_mysql::protocol::response::err";
const Capabilities P41 = Capabilities::PROTOCOL_41;
}  // namespace

TEST(OkPacket, Decodes) {
  struct Case {
    ByteVec payload;
    std::uint64_t affected, last_id;
    std::uint16_t status, warnings;
  };
  const Case cases[] = {
      {{0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00}, 1, 2, 0x0002, 0},
      {{0xFE, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00}, 1, 2, 0x0002, 0},
      {{0x00, 0xFC, 0x2C, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}, 300, 0, 0x0002, 0},
      // status bits 0x0004 and 0x8000 dropped; info text after the warnings ignored
      {{0x00, 0x00, 0xFD, 0x01, 0x00, 0x01, 0x0C, 0x80, 0x03, 0x00, 'i', 'n', 'f', 'o'}, 0, 0x10001, 0x0008, 3},
  };
  for (const auto& c : cases) {
    auto ok = Packet<Bytes>{bytes(c.payload)}.ok();
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    EXPECT_EQ(ok->affected_rows, c.affected);
    EXPECT_EQ(ok->last_insert_id, c.last_id);
    EXPECT_EQ(ok->status.bits(), c.status);
    EXPECT_EQ(ok->warnings, c.warnings);
  }
  EXPECT_TRUE(Packet<Bytes>{bytes({0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00})}.ok()->status.contains(
      Status::MORE_RESULTS_EXISTS));
}

TEST(OkPacket, Malformed) {
  auto wrong = OkPacket::decode_with(bytes({0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(protocol_text(wrong.error(), OK_MODULE), "expected 0x00 or 0xfe (OK_Packet) but found 0x05");

  // Truncated at every field, and lengths that claim more than is there.
  const ByteVec full{0x00, 0xFC, 0x2C, 0x01, 0xFD, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  every_prefix_fails(full, full.size(), [](Bytes b) { return OkPacket::decode_with(std::move(b)); });
  for (const ByteVec& lie : {ByteVec{0x00, 0xFE, 0x01}, ByteVec{0x00, 0x00, 0xFC, 0x01}}) {
    auto r = OkPacket::decode_with(bytes(lie));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(is_protocol(r.error()));
  }
}

TEST(EofPacket, Decodes) {
  auto eof = EofPacket::decode_with(bytes({0xFE, 0x01, 0x00, 0x0A, 0x80}), P41);
  ASSERT_TRUE(eof.has_value());
  EXPECT_EQ(eof->warnings, 1);
  EXPECT_EQ(eof->status.bits(), 0x000A);
  EXPECT_EQ(eof->status.debug(), "Status(AUTOCOMMIT | MORE_RESULTS_EXISTS)");
  auto empty_status = EofPacket::decode_with(bytes({0xFE, 0x00, 0x00, 0x04, 0x00, 0xAA}), P41);
  ASSERT_TRUE(empty_status.has_value());
  EXPECT_TRUE(empty_status->status.is_empty());
  EXPECT_EQ(empty_status->status, Status{});
}

TEST(EofPacket, Malformed) {
  struct Case {
    std::uint8_t header;
    const char* shown;
  };
  for (const Case& c : {Case{0x00, "0x0"}, Case{0x0A, "0xa"}, Case{0xFF, "0xff"}}) {
    auto r = EofPacket::decode_with(bytes({c.header, 0, 0, 0, 0}), P41);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(protocol_text(r.error(), EOF_MODULE), std::string("expected 0xfe (EOF_Packet) but found ") + c.shown);
  }
  every_prefix_fails({0xFE, 0x01, 0x00, 0x0A, 0x80}, 5,
                     [](Bytes b) { return EofPacket::decode_with(std::move(b), P41); });
}

TEST(ErrPacket, Decodes) {
  struct Case {
    ByteVec payload;
    Capabilities capabilities;
    std::uint16_t number;
    std::optional<std::string> sql_state;
    std::string message;
    std::string display;
  };
  const ByteVec duplicate = concat({{0xFF, 0x26, 0x04}, text("#23000Duplicate")});
  const Case cases[] = {
      {duplicate, P41, 1062, "23000", "Duplicate", "1062 (23000): Duplicate"},
      {duplicate, Capabilities::empty(), 1062, std::nullopt, "#23000Duplicate", "1062: #23000Duplicate"},
      {concat({{0xFF, 0x10, 0x04}, text("x")}), P41, 1040, std::nullopt, "x", "1040: x"},
      {{0xFF, 0x10, 0x04}, P41, 1040, std::nullopt, "", "1040: "},
      {concat({{0xFF, 0x10, 0x04}, text("#HY000")}), P41, 1040, "HY000", "", "1040 (HY000): "},
      {concat({{0xFF, 0x10, 0x04}, text("caf\xC3\xA9")}), P41, 1040, std::nullopt, "caf\xC3\xA9", "1040: caf\xC3\xA9"},
      // A message in the connection's character set (latin1 here) that is not
      // UTF-8 keeps the number and the state; its bad bytes become U+FFFD.
      {concat({{0xFF, 0x7A, 0x04}, text("#42S02Table 'caf\xE9' doesn't exist")}), P41, 1146, "42S02",
       "Table 'caf\xEF\xBF\xBD' doesn't exist", "1146 (42S02): Table 'caf\xEF\xBF\xBD' doesn't exist"},
      {concat({{0xFF, 0x10, 0x04}, text("ab\xC3")}), P41, 1040, std::nullopt, "ab\xEF\xBF\xBD", "1040: ab\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto err = ErrPacket::decode_with(bytes(c.payload), c.capabilities);
    ASSERT_TRUE(err.has_value()) << err.error().display();
    EXPECT_EQ(err->error_code, c.number);
    EXPECT_EQ(err->sql_state, c.sql_state);
    EXPECT_EQ(err->error_message, c.message);
    const MySqlDatabaseError db(*err);
    EXPECT_EQ(db.display(), c.display);
    EXPECT_EQ(db.number(), c.number);
    EXPECT_EQ(db.message(), c.message);
    EXPECT_EQ(db.code(), c.sql_state);
  }
}

TEST(ErrPacket, Malformed) {
  struct Case {
    ByteVec payload;
    std::string module;
    std::string text;  // empty: any protocol error
  };
  const Case cases[] = {
      {{0xFE, 0x10, 0x04}, ERR_MODULE, "expected 0xff (ERR_Packet) but found 0xfe"},
      {{0x00, 0x10, 0x04}, ERR_MODULE, "expected 0xff (ERR_Packet) but found 0x0"},
      {{}, ERR_MODULE, ""},
      {{0xFF}, ERR_MODULE, ""},
      {{0xFF, 0x10}, ERR_MODULE, ""},
      // the SQLSTATE marker with fewer than 5 bytes after it
      {concat({{0xFF, 0x10, 0x04}, text("#2300")}), "vorn_core::io::buf", ""},
      // invalid UTF-8 in the SQLSTATE
      {concat({{0xFF, 0x10, 0x04}, text("#23\xFF" "00x")}), "vorn_core::io::buf",
       "invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const auto& c : cases) {
    auto r = ErrPacket::decode_with(bytes(c.payload), P41);
    ASSERT_FALSE(r.has_value());
    const std::string got = protocol_text(r.error(), c.module);
    if (c.text.empty()) {
      EXPECT_NE(got.front(), '<') << got;
    } else {
      EXPECT_EQ(got, c.text);
    }
  }
}

TEST(MySqlDatabaseError, KindByNumber) {
  struct Case {
    std::uint16_t number;
    std::optional<std::string> sql_state;
    DatabaseErrorKind kind;
  };
  const Case cases[] = {
      {1022, "23000", DatabaseErrorKind::UniqueViolation},  {1062, "23000", DatabaseErrorKind::UniqueViolation},
      {1169, std::nullopt, DatabaseErrorKind::UniqueViolation}, {1586, "23000", DatabaseErrorKind::UniqueViolation},
      {1859, "23000", DatabaseErrorKind::UniqueViolation},  {1216, "23000", DatabaseErrorKind::ForeignKeyViolation},
      {1217, "23000", DatabaseErrorKind::ForeignKeyViolation}, {1218, "08S01", DatabaseErrorKind::Other},
      {1451, "23000", DatabaseErrorKind::ForeignKeyViolation}, {1452, "23000", DatabaseErrorKind::ForeignKeyViolation},
      {1830, "HY000", DatabaseErrorKind::ForeignKeyViolation}, {1834, "HY000", DatabaseErrorKind::ForeignKeyViolation},
      {1048, "23000", DatabaseErrorKind::NotNullViolation}, {1364, "HY000", DatabaseErrorKind::NotNullViolation},
      {3819, "HY000", DatabaseErrorKind::CheckViolation},   {4025, "23000", DatabaseErrorKind::CheckViolation},
      {4025, "HY000", DatabaseErrorKind::Other},            {4025, std::nullopt, DatabaseErrorKind::Other},
      {1045, "28000", DatabaseErrorKind::Other},
  };
  for (const auto& c : cases) {
    const MySqlDatabaseError e(ErrPacket{c.number, c.sql_state, "m"});
    EXPECT_EQ(e.kind(), c.kind) << c.number;
    EXPECT_EQ(e.is_unique_violation(), c.kind == DatabaseErrorKind::UniqueViolation);
    EXPECT_EQ(e.is_foreign_key_violation(), c.kind == DatabaseErrorKind::ForeignKeyViolation);
    EXPECT_EQ(e.is_check_violation(), c.kind == DatabaseErrorKind::CheckViolation);
  }
}

TEST(MySqlDatabaseError, DebugAndInsideTheCoreError) {
  const MySqlDatabaseError with(ErrPacket{1062, "23000", "Duplicate \"x\""});
  EXPECT_EQ(with.debug(), R"(MySqlDatabaseError { code: Some("23000"), number: 1062, message: "Duplicate \"x\"" })");
  const MySqlDatabaseError without(ErrPacket{1040, std::nullopt, "x"});
  EXPECT_EQ(without.debug(), R"(MySqlDatabaseError { code: None, number: 1040, message: "x" })");
  EXPECT_EQ(without.source(), nullptr);
  EXPECT_FALSE(without.is_transient_in_connect_phase());
  EXPECT_EQ(without.constraint(), std::nullopt);
  EXPECT_EQ(without.table(), std::nullopt);

  const Error e = with;
  ASSERT_TRUE(e.is<Error::Database>());
  EXPECT_EQ(e.display(), "error returned from database: 1062 (23000): Duplicate \"x\"");
  EXPECT_EQ(e.source(), e.get_if<Error::Database>()->error.get());
}

TEST(MySqlQueryResult, Extend) {
  MySqlQueryResult r;
  EXPECT_EQ(r, (MySqlQueryResult{0, 0}));
  r.extend(std::vector<MySqlQueryResult>{});
  EXPECT_EQ(r, (MySqlQueryResult{0, 0}));
  r.extend(std::vector<MySqlQueryResult>{{2, 5}, {3, 0}});
  EXPECT_EQ(r, (MySqlQueryResult{5, 0}));
}
