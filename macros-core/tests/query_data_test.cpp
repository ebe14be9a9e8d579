/*
 * Checks the JSON files that hold saved query descriptions: how they are named, written, read
 * back, typed for one database and cached in memory. Data built from a statement and its
 * description is saved under a name derived from the statement's hash, and reading goes the other
 * way, from text to untyped data to data typed for MySQL. Two readers of the same text are held
 * against each other over a table of valid and broken inputs. Other tests rely on the process-wide
 * cache of files already read, so the order of reading, deleting and rereading a file matters in
 * them. Saving is also tried against blocked paths and concurrent writers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "macros-core/src/query/data.hpp"
#include "mysql/src/database.hpp"
#include "support/fatal.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vorn_macros_core::query::data::DynQueryData;
using vorn_macros_core::query::data::hash_string;
using vorn_macros_core::query::data::QueryData;
using vorn_mysql::column::MySqlColumn;
using vorn_mysql::database::MySql;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_support::testing::TempDir;
using Data = QueryData<MySql>;

// Opens in binary mode so that the comparison sees the bytes exactly as they are on disk.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One non-null LongLong column named `id` and a parameter count of 1. Index 1 selects the
// variant's second alternative, the bare count, which appears in the file as `"Right": 1`; the
// first alternative is a list of types.
Data::Describe id_describe() {
  return Data::Describe({MySqlColumn(0, vorn_core::ext::ustr::UStr::make("id"),
                                     {ColumnType::LongLong, ColumnFlags::NOT_NULL | ColumnFlags::BINARY, 20})},
                        Data::Describe::Parameters(std::in_place_index<1>, 1), {false});
}

// A cache file's text for `sql` with the describe of id_describe().
std::string file_text(const std::string& sql_json, const std::string& hash) {
  // The expected layout is spelled out by hand, not built by the JSON writer, so a change in key
  // order, indentation or the final line feed makes the comparison fail. The statement must be
  // passed already quoted and escaped.
  return "{\n"
         "  \"db_name\": \"MySQL\",\n"
         "  \"query\": " + sql_json + ",\n"
         "  \"describe\": {\n"
         "    \"columns\": [\n"
         "      {\n"
         "        \"ordinal\": 0,\n"
         "        \"name\": \"id\",\n"
         "        \"type_info\": {\n"
         "          \"type\": \"LongLong\",\n"
         "          \"flags\": \"NOT_NULL | BINARY\",\n"
         "          \"max_size\": 20\n"
         "        }\n"
         "      }\n"
         "    ],\n"
         "    \"parameters\": {\n"
         "      \"Right\": 1\n"
         "    },\n"
         "    \"nullable\": [\n"
         "      false\n"
         "    ]\n"
         "  },\n"
         "  \"hash\": \"" + hash + "\"\n"
         "}\n";
}

TEST(QueryData, FileNameIsTheSha256OfTheStatement) {
  // Pins the digest to a fixed value: a different hash would give existing cache files names that
  // no longer match their statements.
  EXPECT_EQ(hash_string("SELECT 1"), "e004ebd5b5532a4b85984a62f8ad48a81aa3460c1ca07701f386135d72cdecf5");
  EXPECT_EQ(vorn_macros_core::query::data::cache_file_name(hash_string("SELECT 1")),
            "query-e004ebd5b5532a4b85984a62f8ad48a81aa3460c1ca07701f386135d72cdecf5.json");
}

TEST(QueryData, WritesExactBytes) {
  TempDir dir;
  // Mixes characters that need escapes with ones that do not: quotes, a backslash, a line feed, a
  // tab, two control bytes, 0x7f and a two-byte UTF-8 letter.
  const std::string sql = "SELECT \"a\\b\"\n\t\x01\x1f\x7f é = ?";
  const Data data = Data::from_describe(sql, id_describe());
  ASSERT_TRUE(data.save_in(dir.path()));
  const std::string written = read_text(dir.path() / ("query-" + hash_string(sql) + ".json"));
  EXPECT_EQ(written, file_text(R"("SELECT \"a\\b\"\n\t\u0001\u001f)" "\x7f" R"( é = ?")", hash_string(sql)));
  // The second line is the database name; the file ends with "}" and one line feed.
  EXPECT_EQ(written.substr(2, written.find('\n', 2) - 2), "  \"db_name\": \"MySQL\",");
  EXPECT_TRUE(written.ends_with("}\n") && !written.ends_with("\n\n"));

  // Backspace, form feed and carriage return take their short escapes.
  const Data other = Data::from_describe("\b\f\r", id_describe());
  ASSERT_TRUE(other.save_in(dir.path()));
  // The search text is a raw string, so it looks for a backslash followed by a letter, not for the
  // control characters themselves.
  EXPECT_NE(read_text(dir.path() / ("query-" + hash_string("\b\f\r") + ".json")).find(R"("query": "\b\f\r",)"),
            std::string::npos);

  // What was written reads back as the same data.
  auto back = DynQueryData::from_json_text(written);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->query, sql);
  auto typed = Data::from_dyn_data(*back);
  ASSERT_TRUE(typed) << typed.error().display();
  // Compares the JSON forms, which cover columns, parameters and nullability together.
  EXPECT_EQ(typed->describe.to_json(), data.describe.to_json());
  EXPECT_EQ(typed->hash, hash_string(sql));
}

TEST(QueryData, ReadsStrictly) {
  const std::string describe = R"({"columns":[],"parameters":null,"nullable":[]})";
  struct Case {
    std::string text;
    const char* error;  // null: reads
  };
  // Key order is free and unknown keys are skipped, even when repeated, but a repeated known key
  // is an error. An array in field order also reads, provided it has exactly four elements: three
  // or five give a length error.
  const Case cases[] = {
      {R"({"hash":"h","describe":)" + describe + R"(,"query":"q","db_name":"MySQL"})", nullptr},
      {R"({"db_name":"MySQL","query":"q","describe":)" + describe + R"(,"hash":"h","extra":[1,{}]})", nullptr},
      {R"({"db_name":"MySQL","x":1,"x":2,"query":"q","describe":)" + describe + R"(,"hash":"h"})", nullptr},
      {R"(["MySQL","q",)" + describe + R"(,"h"])", nullptr},
      {R"({"db_name":"MySQL","query":"q","describe":)" + describe + "}", "missing field `hash`"},
      {R"({"query":"q","describe":)" + describe + "}", "missing field `db_name`"},
      {R"({"db_name":"MySQL","query":"q","query":"q","describe":)" + describe + R"(,"hash":"h"})",
       "duplicate field `query`"},
      {R"({"db_name":"MySQL","query":"q","describe":)" + describe + R"(,"hash":"h","hash":"h"})",
       "duplicate field `hash`"},
      {R"({"db_name":5,"query":"q","describe":)" + describe + R"(,"hash":"h"})",
       "invalid type: integer `5`, expected a string"},
      {R"(["MySQL","q",)" + describe + "]", "invalid length 3, expected struct DynQueryData with 4 elements"},
      {R"(["MySQL","q",)" + describe + R"(,"h",1])", "invalid length 5, expected struct DynQueryData with 4 elements"},
      {"5", "invalid type: integer `5`, expected struct DynQueryData"},
  };
  for (const auto& c : cases) {
    auto r = DynQueryData::from_json_text(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(r->db_name, "MySQL");
      EXPECT_EQ(r->query, "q");
      EXPECT_EQ(r->hash, "h");
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
  // A key repeated below the top level keeps its last occurrence (the
  // describe model's own rule).
  auto nested = DynQueryData::from_json_text(
      R"({"db_name":"MySQL","query":"q","describe":{"nullable":[true],"nullable":[],"columns":[],"parameters":null},"hash":"h"})");
  // The first `nullable` has one entry and the second has none, so a count of 0 shows that the
  // later one won.
  ASSERT_TRUE(nested);
  EXPECT_EQ(Data::from_dyn_data(*nested)->describe.nullable_entries().size(), 0u);
  // The JSON reader's own errors name line and column.
  auto broken = DynQueryData::from_json_text("{\n  \"db_name\": \"MySQL\",\n}");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message().find("line 3"), std::string::npos) << broken.error().message();
}

// The direct reader (no json::Value) either reads a file as the reader
// through a value does, or leaves it to that reader: never another result.
TEST(QueryData, DirectReaderAgreesWithTheValueReader) {
  // The parts below build a complete, valid file around one varied piece, so that a case turns on
  // that piece alone.
  const std::string column = R"({"ordinal":0,"name":"id","type_info":{"type":"Long","flags":"UNSIGNED","max_size":11}})";
  const auto file = [](const std::string& describe, const std::string& query = R"("q")") {
    return R"({"db_name":"MySQL","query":)" + query + R"(,"describe":)" + describe + R"(,"hash":"h"})";
  };
  // The rest is appended after `nullable`, so a case can add an unknown key or repeat `parameters`
  // or `nullable`. The repeated key then replaces the default, because the last occurrence counts
  // inside a description.
  const auto describe = [&](const std::string& columns, const std::string& rest = "") {
    return R"({"columns":[)" + columns + R"(],"parameters":{"Right":1},"nullable":[true])" + rest + "}";
  };
  const auto with_type_info = [&](const std::string& type_info) {
    return describe(R"({"ordinal":0,"name":"id","type_info":)" + type_info + "}");
  };
  struct Case {
    std::string text;
    bool direct;  // read_direct takes the file and the driver's direct reader its description
  };
  // False means only that the direct path declines; the text may still read through the value
  // reader, as the array form does. Several pairs sit on a limit: 4294967295 fits `max_size` and
  // one more does not, 2^64-1 fits `ordinal` and 2^64 does not. 309 nines overflow a double, but
  // with `.5e-10` appended the value is near 1e299 and passes. 126 nested arrays inside the two
  // enclosing objects are accepted, and 127 are not.
  const Case cases[] = {
      {file(describe(column)), true},
      {" \r\n\t" + file(describe(column + "," + column)) + "\n\t ", true},
      {file(describe(column), R"("a\"\\\/\b\f\n\r\t\u00e9\u0000\ud83d\ude00 é 😀")"), true},
      {file(describe(column), R"("\ud800")"), false},
      {file(describe(column), R"("\ud800\u0041")"), false},
      {file(describe(column), R"("\udc00")"), false},
      {file(describe(column), R"("\u00g0")"), false},
      {file(describe(column), R"("\x")"), false},
      {file(describe(column), "\"\x01\""), false},
      {file(describe(column), "\"\xff\""), false},
      {file(describe(column), "\"\xed\xa0\x80\""), false},
      {file(describe(column), "\"\xc3\""), false},
      {file(describe(column), R"("unterminated)"), false},
      {"\xef\xbb\xbf" + file(describe(column)), false},
      {file(describe(column)) + std::string("\0trailing", 9), false},
      {file(describe(column)) + " x", false},
      {file(describe(column)) + ",", false},
      {R"(["MySQL","q",)" + describe(column) + R"(,"h"])", false},
      {R"({"db_name":"MySQL","query":"q","describe":)" + describe(column) + R"(,"hash":"h",})", false},
      {R"({"db_name":"MySQL","query":"q","describe":)" + describe(column) + R"(,"hash":"h","hash":"h"})", false},
      {R"({"db_name":"MySQL","query":"q","describe":)" + describe(column) + R"(})", false},
      {R"({"db_n\u0061me":"MySQL","query":"q","describe":)" + describe(column) + R"(,"hash":"h"})", true},
      {R"({"db_name":"MySQL","query":"q","x":[1,-2.5e+3,0.0,1E9,true,false,null,{"a":{}},[]],"describe":)" +
           describe(column) + R"(,"hash":"h"})",
       true},
      {file(describe(column, R"(,"x":{"y":[-0,1e-2]},"nullable":[false,null])")), true},
      {file(describe(column, R"(,"x":[1e308,-1.7e308,1e-400,)" + std::string(308, '9') + "]")), true},
      {file(describe(column, R"(,"x":1e309)")), false},
      {file(describe(column, R"(,"x":-1E+400)")), false},
      {file(describe(column, R"(,"x":)" + std::string(309, '9'))), false},
      {file(describe(column, R"(,"x":)" + std::string(309, '9') + ".5e-10")), true},
      {file(describe(column, R"(,"parameters":null)")), true},
      {file(describe(column, R"(,"parameters":{"Left":[{"type":"LongLong","flags":"NOT_NULL | 0x4000"}]})")), true},
      {file(describe(column, R"(,"parameters":{"Left":[],"Right":1})")), false},
      {file(describe(column, R"(,"parameters":{"Left":1})")), false},
      {file(describe(column, R"(,"parameters":{})")), false},
      {file(describe(column, R"(,"parameters":"Left")")), false},
      {file(describe(column, R"(,"parameters":{"Right":-0})")), false},
      {file(describe(column, R"(,"nullable":[1])")), false},
      {file(R"({"columns":[],"nullable":[]})"), true},
      {file(R"({"columns":[]})"), false},
      {file(R"([[],null,[]])"), false},
      {file(describe(R"([0,"id",{"type":"Long","flags":""}])")), false},
      {file(describe(R"({"ordinal":0,"name":"id"})")), false},
      {file(describe(R"({"ordinal":-0,"name":"id","type_info":{"type":"Long","flags":""}})")), false},
      {file(describe(R"({"ordinal":1.0,"name":"id","type_info":{"type":"Long","flags":""}})")), false},
      {file(describe(R"({"ordinal":1e2,"name":"id","type_info":{"type":"Long","flags":""}})")), false},
      {file(describe(R"({"ordinal":01,"name":"id","type_info":{"type":"Long","flags":""}})")), false},
      {file(describe(R"({"ordinal":18446744073709551616,"name":"id","type_info":{"type":"Long","flags":""}})")), false},
      {file(describe(R"({"ordinal":18446744073709551615,"name":"\u0069d","flags":7,"type_info":{"type":"Long","flags":""}})")), true},
      {file(with_type_info(R"({"type":"Long","flags":"","max_size":4294967295})")), true},
      {file(with_type_info(R"({"type":"Long","flags":"","max_size":4294967296})")), false},
      {file(with_type_info(R"({"type":"Long","flags":"","max_size":null,"max_size":3})")), true},
      {file(with_type_info(R"({"type":"Long","flags":"","max_size":3,"max_size":null})")), true},
      {file(with_type_info(R"({"type":"Long","flags":"BOGUS"})")), false},
      {file(with_type_info(R"({"type":"Lon","flags":""})")), false},
      {file(with_type_info(R"({"type":{"Long":null},"flags":""})")), false},
      {file(with_type_info(R"({"type":"Long","flags":"","max_size":nul})")), false},
      {file(with_type_info(R"({"type":"Long","flags":"",})")), false},
      {file("{\"columns\":[],\"nullable\":[],\"x\":" + std::string(126, '[') + std::string(126, ']') + "}"), true},
      {file("{\"columns\":[],\"nullable\":[],\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"), false},
      // The description before the database name, or another database's:
      // typed later, from its text.
      {R"({"query":"q","describe":)" + describe(column) + R"(,"db_name":"MySQL","hash":"h"})", true},
      {R"({"db_name":"Other","query":"q","describe":)" + describe(column) + R"(,"hash":"h"})", true},
      {R"({"db_name":"MySQL","db_name":"MySQL","query":"q","describe":)" + describe(column) + R"(,"hash":"h"})", false},
  };
  // The description typed as the file is read, by the driver's reader.
  const vorn_macros_core::query::data::DescribeReaderFor reader_for =
      [](std::string_view db) -> vorn_macros_core::query::data::DescribeReader {
    // Returning null for another database leaves the description untyped during the read.
    return db == "MySQL" ? &Data::read_describe : nullptr;
  };
  for (const auto& c : cases) {
    // The reader through a JSON value sets the standard that the other ways of reading the same
    // text are compared with.
    auto value = DynQueryData::read_value(c.text);
    auto read = DynQueryData::from_json_text(c.text);
    auto direct = DynQueryData::read_direct(c.text);
    // Typed while read: the same data and the same typed description, or the
    // same message; typed exactly when the driver's direct reader takes it.
    auto while_read = DynQueryData::from_json_text(c.text, &reader_for);
    ASSERT_EQ(while_read.has_value(), read.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(while_read->db_name, read->db_name) << c.text;
      EXPECT_EQ(while_read->query, read->query) << c.text;
      EXPECT_EQ(while_read->hash, read->hash) << c.text;
      // The description's source text must be the same whether or not it was also typed during the
      // read.
      EXPECT_EQ(while_read->describe.text(), read->describe.text()) << c.text;
      const std::size_t at = c.text.find(R"("describe")");
      const std::size_t name = c.text.find(R"("db_n)");
      const bool named_before = name < at && c.text.find(R"("MySQL")", name) < at;
      EXPECT_EQ(while_read->describe.typed<Data::Describe>("MySQL") != nullptr, c.direct && named_before) << c.text;
      auto typed_while_read = Data::from_dyn_data(*while_read);
      auto typed_later = Data::from_dyn_data(*read);
      // A file can read while its description cannot be typed: `{"columns":[]}` is valid JSON but
      // lacks `nullable`. Both routes must then fail with the same message.
      ASSERT_EQ(typed_while_read.has_value(), typed_later.has_value()) << c.text;
      if (typed_later) {
        EXPECT_EQ(typed_while_read->describe.to_json(), typed_later->describe.to_json()) << c.text;
      } else {
        EXPECT_EQ(typed_while_read.error().display(), typed_later.error().display()) << c.text;
      }
    } else {
      EXPECT_EQ(while_read.error().message(), read.error().message()) << c.text;
    }
    ASSERT_EQ(read.has_value(), value.has_value()) << c.text;
    if (!value) {
      EXPECT_EQ(read.error().message(), value.error().message()) << c.text;
      // Text that the value reader rejects must be declined by the direct reader too, and the
      // table must not claim otherwise. There is nothing left to compare, so the loop moves on.
      EXPECT_FALSE(direct) << c.text;
      EXPECT_FALSE(c.direct) << c.text;
      continue;
    }
    EXPECT_EQ(read->db_name, value->db_name) << c.text;
    EXPECT_EQ(read->query, value->query) << c.text;
    EXPECT_EQ(read->hash, value->hash) << c.text;
    // Compares the descriptions as parsed JSON, whichever way each was stored.
    EXPECT_EQ(read->describe.value().value(), value->describe.value().value()) << c.text;
    auto typed = Data::from_dyn_data(*read);
    auto typed_value = Data::from_dyn_data(*value);
    ASSERT_EQ(typed.has_value(), typed_value.has_value()) << c.text;
    if (typed) {
      EXPECT_EQ(typed->describe.to_json(), typed_value->describe.to_json()) << c.text;
    } else {
      EXPECT_EQ(typed.error().display(), typed_value.error().display()) << c.text;
    }
    const auto& text = read->describe.text();
    // Counts as direct only when both stages succeed: the file is taken, its description is held
    // as text, and the driver's reader accepts that text. Either stage may decline.
    const bool took = direct && text && Data::Describe::read_direct(*text);
    EXPECT_EQ(took, c.direct) << c.text;
  }
  // The decoded string, surrogate pair and all.
  EXPECT_EQ(DynQueryData::read_direct(file(describe(column), R"("\u00e9\ud83d\ude00\u0000.")"))->query,
            std::string("\xc3\xa9\xf0\x9f\x98\x80\0.", 8));
}

TEST(QueryData, TypedForOneDatabase) {
  // An already parsed value stands in for text here, so typing is exercised without the file
  // readers.
  const vorn_core::json::Value describe = vorn_core::json::parse(R"({"columns":[],"parameters":null,"nullable":[]})").value();
  struct Case {
    DynQueryData data;
    const char* error;
  };
  // The database name and hash are checked as well as the description. In the last case the
  // missing `nullable` surfaces only at this step, because untyped data carries its description
  // unchecked.
  const Case cases[] = {
      {{"MySQL", "q", describe, "h"}, nullptr},
      {{"PostgreSQL", "q", describe, "h"}, "expected query data for MySQL, got data for PostgreSQL"},
      {{"", "q", describe, "h"}, "saved query data has an empty `db_name`; run `cargo vorn prepare` to update the query cache"},
      {{"MySQL", "q", describe, ""}, "saved query data has an empty `hash`; run `cargo vorn prepare` to update the query cache"},
      {{"MySQL", "q", vorn_core::json::parse(R"({"columns":[]})").value(), "h"}, "missing field `nullable`"},
  };
  for (const auto& c : cases) {
    auto r = Data::from_dyn_data(c.data);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(r->hash, "h");  // kept as stored, not recomputed
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.error);
      // These are problems with saved data, not with the syntax of the macro's input.
      EXPECT_FALSE(r.error().is_syntax());
    }
  }
}

TEST(QueryData, FromDataFileCachesEachPathOnce) {
  TempDir dir;
  // Neither the file name nor the stored hash `h` matches the statement's real hash, and the read
  // still succeeds: the stored query text is what gets compared.
  const fs::path file = dir.file("query-x.json", file_text("\"SELECT 1\"", "h"));
  auto first = DynQueryData::from_data_file(file, "SELECT 1");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ((*first)->query, "SELECT 1");

  // Cached: a second read does not touch the file system.
  fs::remove(file);
  auto again = DynQueryData::from_data_file(file, "SELECT 1");
  ASSERT_TRUE(again) << again.error().display();
  // A statement differing by one space collides, cached or not.
  EXPECT_EQ(DynQueryData::from_data_file(file, "SELECT  1").error().display(), "hash collision for saved query data");
  const fs::path fresh = dir.file("query-y.json", file_text("\"SELECT 1\"", "h"));
  EXPECT_EQ(DynQueryData::from_data_file(fresh, "SELECT 1 ").error().display(), "hash collision for saved query data");
  // ... and a colliding file is not cached: the matching statement still reads it.
  EXPECT_TRUE(DynQueryData::from_data_file(fresh, "SELECT 1"));

  EXPECT_EQ(DynQueryData::from_data_file(dir.path() / "missing.json", "SELECT 1").error().display(),
            "failed to read saved query path " + (dir.path() / "missing.json").string() +
                ": No such file or directory (os error 2)");
  // A directory can be opened but not read as a file, so the error differs from that of a missing
  // path.
  EXPECT_EQ(DynQueryData::from_data_file(dir.dir("query-d.json"), "SELECT 1").error().display(),
            "failed to read saved query path " + (dir.path() / "query-d.json").string() +
                ": Is a directory (os error 21)");
  // Invalid UTF-8 is reported as a failed read with the path in the message, whereas text that
  // decodes but has the wrong shape, such as `[]` below, gives the parser's message alone.
  EXPECT_EQ(DynQueryData::from_data_file(dir.file("bad-utf8.json", "{\"query\": \"\xff\"}"), "x").error().display(),
            "failed to read saved query path " + (dir.path() / "bad-utf8.json").string() +
                ": stream did not contain valid UTF-8");
  EXPECT_EQ(DynQueryData::from_data_file(dir.file("short.json", "[]"), "x").error().display(),
            "invalid length 0, expected struct DynQueryData with 4 elements");
}

// The child collects each step in one flag and exits with 0 only if all of them held. Deleting the
// file between reads is what tells the cases apart: a read that succeeds without the file came
// from the cache, and one that fails shows that the cache had been emptied.
TEST(QueryData, FailedLockEmptiesTheCacheAtEveryLaterRead) {
  // Run in a child process: the mark lasts for the life of the process.
  EXPECT_EXIT(
      {
        TempDir dir;
        const fs::path file = dir.file("query-x.json", file_text("\"SELECT 1\"", "h"));
        bool ok = DynQueryData::from_data_file(file, "SELECT 1").has_value();
        fs::remove(file);
        ok = ok && DynQueryData::from_data_file(file, "SELECT 1").has_value();  // still cached
        try {
          // The guard must still be held when the fatal error is thrown, so that it is released by
          // unwinding; that is what leaves the lasting mark on the lock.
          auto guard = vorn_macros_core::query::data::OFFLINE_DATA_CACHE->lock();
          vorn_support::fatal("fatal while holding the cache lock");
        } catch (const vorn_support::Fatal&) {
        }
        // Emptied: the file is read again (and is gone).
        ok = ok && !DynQueryData::from_data_file(file, "SELECT 1").has_value();
        dir.file("query-x.json", file_text("\"SELECT 1\"", "h"));
        ok = ok && DynQueryData::from_data_file(file, "SELECT 1").has_value();
        fs::remove(file);
        // The mark stays: emptied again at the next read.
        ok = ok && !DynQueryData::from_data_file(file, "SELECT 1").has_value();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(QueryData, SaveReplacesAndReportsFailures) {
  TempDir dir;
  const Data data = Data::from_describe("SELECT 1", id_describe());
  const fs::path path = dir.path() / ("query-" + hash_string("SELECT 1") + ".json");
  // Puts a file with unrelated content under the name that the save will use. The comparison after
  // the save covers the whole file, so leftover old bytes would show.
  dir.file(path.filename().string(), "old and longer than the new content would be, surely, yes indeed it is");
  ASSERT_TRUE(data.save_in(dir.path()));
  EXPECT_EQ(read_text(path), file_text("\"SELECT 1\"", hash_string("SELECT 1")));

  // A directory in the file's place cannot be deleted.
  const Data blocked = Data::from_describe("SELECT 2", id_describe());
  const fs::path blocked_path = dir.dir("query-" + hash_string("SELECT 2") + ".json");
  // Puts a file inside the directory that occupies the target name. The save must report this
  // failure, not go on to create the file.
  dir.file("query-" + hash_string("SELECT 2") + ".json/inside");
  EXPECT_EQ(blocked.save_in(dir.path()).error().display(),
            "failed to delete \"" + blocked_path.string() +
                "\": Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }");

  // With no directory there is also no old file to delete. That is not an error in itself, so the
  // failure reported comes from the later step of creating the new file.
  EXPECT_EQ(data.save_in(dir.path() / "no-such-dir").error().display(),
            "failed to exclusively create \"" + (dir.path() / "no-such-dir" / path.filename()).string() +
                "\": Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
}

TEST(QueryData, SaveKeepsAFileItCannotDelete) {
  // Root is not bound by directory permissions, so the deletion would succeed and the old content
  // would be replaced.
  if (::geteuid() == 0) GTEST_SKIP() << "root may delete anything";
  TempDir dir;
  const Data data = Data::from_describe("SELECT 1", id_describe());
  const fs::path path = dir.file("query-" + hash_string("SELECT 1") + ".json", "old");
  ::chmod(dir.path().c_str(), 0555);
  // Deleting a file needs write permission on its directory, which mode 0555 takes away. The save
  // still reports success and leaves the old file in place. The mode is restored afterwards so
  // that the temporary directory can be cleaned up.
  EXPECT_TRUE(data.save_in(dir.path()));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(read_text(path), "old");
}

TEST(QueryData, ConcurrentWritersNeverLeaveATornFile) {
  TempDir dir;
  // Long enough that writes take a while.
  const std::string sql = "SELECT " + std::string(200000, 'x');
  const Data data = Data::from_describe(sql, id_describe());
  const fs::path path = dir.path() / ("query-" + hash_string(sql) + ".json");
  std::string expected;
  {
    // A single undisturbed save in its own directory supplies the reference bytes, so this test
    // does not depend on the expected layout above.
    TempDir once;
    ASSERT_TRUE(data.save_in(once.path()));
    expected = read_text(once.path() / path.filename());
  }
  // Each round runs 8 threads with 5 saves each, 40 saves to one path. All of them write the same
  // data, so whichever finishes last, the file must equal the reference.
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
      writers.emplace_back([&] {
        // Losing a race to another writer must not count as a failure: each save has to report
        // success.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(data.save_in(dir.path()));
      });
    for (auto& w : writers) w.join();
    // Read only after the join, so this checks the state that the writers leave behind, not what a
    // reader might see in between.
    EXPECT_EQ(read_text(path), expected);
  }
}

}  // namespace
