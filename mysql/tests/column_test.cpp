/*
 * Checks how a MySQL column is written to JSON, read back and shown as debug text, alone and
 * inside a describe object. The JSON holds ordinal, name and type_info; the column's own flags are
 * not written, so a column read back has none. The reader takes an object or a positional list,
 * and its error messages are pinned word for word except for one. The last test goes through the
 * core's generic type functions with MySql as the database.
 */
#include <gtest/gtest.h>

#include "core/src/describe.hpp"
#include "core/src/types/json.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/database.hpp"
#include "mysql/src/types/mod.hpp"

namespace {

using vorn_core::ext::ustr::UStr;
using vorn_mysql::column::MySqlColumn;
using vorn_mysql::database::MySql;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::type_info::MySqlTypeInfo;
namespace json = vorn_core::json;

const ColumnFlags ID_FLAGS =
    ColumnFlags::NOT_NULL | ColumnFlags::PRIMARY_KEY | ColumnFlags::AUTO_INCREMENT | ColumnFlags::NUM;

TEST(MySqlColumn, WritesPretty) {
  // The flags are given twice: inside the type info, which is written out, and as the column's own
  // flags, which do not appear in the text below.
  const MySqlColumn id(0, UStr::from_static("id"), {ColumnType::LongLong, ID_FLAGS, 20}, ID_FLAGS);
  const auto text = json::to_pretty(id.to_json());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n"
            "  \"ordinal\": 0,\n"
            "  \"name\": \"id\",\n"
            "  \"type_info\": {\n"
            "    \"type\": \"LongLong\",\n"
            "    \"flags\": \"NOT_NULL | PRIMARY_KEY | AUTO_INCREMENT | NUM\",\n"
            "    \"max_size\": 20\n"
            "  }\n"
            "}");
  // With no max_size the key is still written, as null, and empty flags become an empty string.
  // The non-ASCII name is written as it is, without escapes.
  const MySqlColumn empty(3, UStr::make("naïve"), {ColumnType::VarString, ColumnFlags::empty(), std::nullopt});
  EXPECT_EQ(*json::to_compact(empty.to_json()),
            R"({"ordinal":3,"name":"naïve","type_info":{"type":"VarString","flags":"","max_size":null}})");
}

TEST(MySqlColumn, ReadsBack) {
  // 0x4021 is NOT_NULL, UNSIGNED and the unnamed bit 0x4000. The type info keeps that bit through
  // the JSON text, so all of 0x4021 has to come back.
  const MySqlColumn id(2, UStr::make("id"), {ColumnType::Long, ColumnFlags::from_bits_retain(0x4021), 11},
                       ColumnFlags::NOT_NULL);
  const auto back = MySqlColumn::from_json(json::parse(*json::to_pretty(id.to_json())).value());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->ordinal(), 2u);
  EXPECT_EQ(back->name(), "id");
  EXPECT_EQ(back->type_info().type, ColumnType::Long);
  EXPECT_EQ(back->type_info().flags.bits(), 0x4021);
  EXPECT_EQ(back->type_info().max_size, 11u);
  // The column was built with NOT_NULL, but its own flags are not part of the JSON and are lost on
  // the way.
  EXPECT_FALSE(back->flags().has_value());
}

TEST(MySqlColumn, ReadForms) {
  struct Case {
    const char* text;
    std::size_t ordinal;
    const char* name;
    ColumnType type;
  };
  // Keys may come in any order, and unknown ones are ignored, including a "flags" key beside
  // type_info. Both the column and its type info may be lists, read by position. max_size may be
  // null or left out, and of a repeated key the last value counts: ordinal 1 followed by 5 gives
  // 5.
  const Case cases[] = {
      {R"({"name":"a","type_info":{"type":"Blob","flags":"BINARY"},"ordinal":1})", 1, "a", ColumnType::Blob},
      {R"({"ordinal":0,"name":"b","type_info":["Date",""],"flags":"NOT_NULL","other":{}})", 0, "b",
       ColumnType::Date},
      {R"([4,"c",{"type":"Json","flags":"BINARY | BLOB","max_size":null}])", 4, "c", ColumnType::Json},
      {R"({"ordinal":1,"ordinal":5,"name":"d","type_info":["Tiny","UNSIGNED",1]})", 5, "d", ColumnType::Tiny},
  };
  for (const auto& c : cases) {
    const auto column = MySqlColumn::from_json(json::parse(c.text).value());
    ASSERT_TRUE(column.has_value()) << c.text << ": " << column.error().message();
    EXPECT_EQ(column->ordinal(), c.ordinal);
    EXPECT_EQ(column->name(), c.name);
    EXPECT_EQ(column->type_info().type, c.type);
    EXPECT_FALSE(column->flags().has_value());
  }
}

TEST(MySqlColumn, ReadErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // When several fields are missing, ordinal is reported first, as the empty object shows. The
  // ordinal must be a non-negative integer, so -1, 1.5 and null each fail with their own message.
  // A list must have exactly three elements. A null message marks the case whose text is only
  // checked by its start.
  const Case cases[] = {
      {R"({"name":"a","type_info":["Long",""]})", "missing field `ordinal`"},
      {R"({"ordinal":0,"type_info":["Long",""]})", "missing field `name`"},
      {R"({"ordinal":0,"name":"a"})", "missing field `type_info`"},
      {R"({})", "missing field `ordinal`"},
      {R"({"ordinal":-1,"name":"a","type_info":["Long",""]})", "invalid value: integer `-1`, expected usize"},
      {R"({"ordinal":1.5,"name":"a","type_info":["Long",""]})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"ordinal":null,"name":"a","type_info":["Long",""]})", "invalid type: null, expected usize"},
      {R"({"ordinal":0,"name":null,"type_info":["Long",""]})", "invalid type: null, expected a string"},
      {R"({"ordinal":0,"name":"a","type_info":{"type":"Long"}})", "missing field `flags`"},
      {R"({"ordinal":0,"name":"a","type_info":["long",""]})", nullptr},
      // Of two faulty values, the one under the key first in byte order.
      {R"({"ordinal":"x","name":7,"type_info":["Long",""]})", "invalid type: integer `7`, expected a string"},
      {R"([0,"a"])", "invalid length 2, expected struct MySqlColumn with 3 elements"},
      {R"([0,"a",["Long",""],1])", "invalid length 4, expected struct MySqlColumn with 3 elements"},
      {R"("id")", "invalid type: string \"id\", expected struct MySqlColumn"},
  };
  for (const auto& c : cases) {
    const auto column = MySqlColumn::from_json(json::parse(c.text).value());
    ASSERT_FALSE(column.has_value()) << c.text;
    // The unknown-variant message goes on to list the accepted names, so only its beginning is
    // compared here.
    if (c.message) EXPECT_EQ(column.error().message(), c.message) << c.text;
    else EXPECT_TRUE(column.error().message().starts_with("unknown variant `long`")) << column.error().message();
  }
}

TEST(MySqlColumn, Debug) {
  const MySqlColumn id(0, UStr::from_static("id"), {ColumnType::Long, ColumnFlags::NOT_NULL, 11},
                       ColumnFlags::NOT_NULL);
  // Unlike the JSON, the debug text shows the column's own flags as well, after those of the type
  // info.
  EXPECT_EQ(id.debug(),
            "MySqlColumn { ordinal: 0, name: id, type_info: MySqlTypeInfo { type: Long, flags: "
            "ColumnFlags(NOT_NULL), max_size: Some(11) }, flags: Some(ColumnFlags(NOT_NULL)) }");
  const MySqlColumn cached(1, UStr::from_static("x"), MySqlTypeInfo::binary(ColumnType::Date));
  EXPECT_TRUE(cached.debug().ends_with("flags: None }"));
}

// A whole describe object of MySQL columns, as a cache file holds it.
TEST(MySqlColumn, InsideDescribe) {
  using Describe = vorn_core::describe::Describe<MySqlColumn, MySqlTypeInfo>;
  // Parameters is a variant: index 1 holds a bare count, written as "Right", and index 0 a list of
  // types, written as "Left". Each nullable entry belongs to the column at the same position, and
  // an empty one, where nothing is known, is written as null.
  const Describe describe({MySqlColumn(0, UStr::from_static("id"), {ColumnType::LongLong, ID_FLAGS, 20}, ID_FLAGS),
                           MySqlColumn(1, UStr::from_static("data"),
                                       {ColumnType::Blob, ColumnFlags::BLOB | ColumnFlags::BINARY, 65535})},
                          Describe::Parameters(std::in_place_index<1>, 2), {false, std::nullopt});
  const auto text = json::to_pretty(describe.to_json());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({
  "columns": [
    {
      "ordinal": 0,
      "name": "id",
      "type_info": {
        "type": "LongLong",
        "flags": "NOT_NULL | PRIMARY_KEY | AUTO_INCREMENT | NUM",
        "max_size": 20
      }
    },
    {
      "ordinal": 1,
      "name": "data",
      "type_info": {
        "type": "Blob",
        "flags": "BLOB | BINARY",
        "max_size": 65535
      }
    }
  ],
  "parameters": {
    "Right": 2
  },
  "nullable": [
    false,
    null
  ]
})");
  const auto back = Describe::from_json(json::parse(*text).value());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->columns().size(), 2u);
  EXPECT_EQ(back->columns()[1].name(), "data");
  EXPECT_EQ(back->columns()[1].type_info(), describe.columns()[1].type_info());
  // Writing the read object again gives the same text, although the first column lost its own
  // flags, because they are never part of the output.
  EXPECT_EQ(*json::to_pretty(back->to_json()), *text);

  // Parameter types in the list form read with the type-information reader.
  const auto left = Describe::from_json(
      json::parse(R"({"columns":[],"parameters":{"Left":[["Long","UNSIGNED"]]},"nullable":[]})").value());
  ASSERT_TRUE(left.has_value()) << left.error().message();
  const auto parameters = left->parameters();
  ASSERT_TRUE(parameters.has_value());
  ASSERT_EQ(parameters->index(), 0u);
  // The two-element list carries the type and the flags; UNSIGNED has to reach the type info for
  // the name to come out as INT UNSIGNED.
  EXPECT_EQ(std::get<0>(*parameters)[0].name(), "INT UNSIGNED");
}

// The value types through the core's traits, as generic code sees them.
TEST(MySql, CoreInterfaces) {
  namespace types = vorn_core::types;
  EXPECT_EQ(MySql::NAME, "MySQL");
  EXPECT_EQ((types::type_info<std::uint8_t, MySql>().name()), "TINYINT UNSIGNED");
  // An unsigned Bit column can be read as an integer, although the integer's own type is TINYINT
  // UNSIGNED.
  EXPECT_TRUE((types::compatible<std::uint8_t, MySql>(MySqlTypeInfo{ColumnType::Bit, ColumnFlags::UNSIGNED, {}})));
  // The same binary Blob type is refused for a string but accepted for a byte vector, and a const
  // reference to the vector counts like the vector itself.
  EXPECT_FALSE((types::compatible<std::string, MySql>(MySqlTypeInfo::binary(ColumnType::Blob))));
  EXPECT_TRUE((types::compatible<const std::vector<std::uint8_t>&, MySql>(MySqlTypeInfo::binary(ColumnType::Blob))));
  EXPECT_TRUE((types::compatible<vorn_core::types::json::JsonValue, MySql>(MySqlTypeInfo{ColumnType::Json, {}, {}})));
  // Json<int> reports itself as BINARY, so a JSON value's own type name is not that of a Json
  // column.
  EXPECT_EQ((types::type_info<vorn_core::types::json::Json<int>, MySql>().name()), "BINARY");
  // A date value takes the default test: equality of type information.
  EXPECT_TRUE((types::compatible<vorn_mysql::types::DateValue, MySql>(MySqlTypeInfo{ColumnType::Date, {}, 10})));
  // The column's max_size of 10 did not prevent the match above, whereas a different column type
  // does.
  EXPECT_FALSE((types::compatible<vorn_mysql::types::DateValue, MySql>(MySqlTypeInfo::binary(ColumnType::Datetime))));
  EXPECT_EQ(MySql::return_type_for_id(MySqlTypeInfo{ColumnType::LongLong, ColumnFlags::UNSIGNED, {}}), "u64");
  // A type with no matching parameter type gives an empty optional, not an error.
  EXPECT_EQ(MySql::param_type_for_id(MySqlTypeInfo{ColumnType::Set, {}, {}}), std::nullopt);
  EXPECT_EQ(MySql::get_feature_gate(MySqlTypeInfo{ColumnType::NewDecimal, {}, {}}), "bigdecimal");
}

}  // namespace
