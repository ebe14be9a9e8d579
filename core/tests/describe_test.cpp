/*
 * Checks the JSON form of a statement description: the exact text written, the forms accepted when
 * reading, and the message for each kind of bad input. A small column type and type description
 * stand in for a driver's, and their conversions are called from those of Describe, so one sample
 * passes through all levels. Further tests cover the JSON parser, writer and number readers on
 * their own, and the way type compatibility is chosen from template specialisations. Results are
 * returned as values, and TRY passes a failure on to the caller.
 */
#include "core/src/describe.hpp"

#include <gtest/gtest.h>

#include "core/src/column.hpp"
#include "core/src/ext/ustr.hpp"
#include "core/src/json.hpp"
#include "core/src/type_checking.hpp"
#include "core/src/types/json.hpp"
#include "core/src/types/mod.hpp"
#include "support/try.hpp"

namespace json = vorn_core::json;
using vorn_core::ext::ustr::UStr;

namespace {

// A small stand-in for a driver's type description and column, with JSON forms built on
// the record reader.
struct TestTypeInfo {
  std::string type;
  std::optional<std::uint32_t> max_size;

  std::string_view name() const { return type; }
  // Takes max_size into account as well as the type name, which decides the outcome of the default
  // compatibility test further down.
  friend bool operator==(const TestTypeInfo&, const TestTypeInfo&) = default;

  json::Ordered to_json() const {
    json::Ordered o = json::Ordered::object();
    // Keys appear in the output in the order they are set here, and the tests compare exact text,
    // so reordering these lines changes the expected strings.
    o["type"] = type;
    // An absent size is written as null instead of being left out.
    o["max_size"] = max_size ? json::Ordered(*max_size) : json::Ordered(nullptr);
    return o;
  }
  static json::Result<TestTypeInfo> from_json(const json::Value& v) {
    static constexpr std::string_view fields[] = {"type", "max_size"};
    TestTypeInfo t;
    // The callback gets the position of the key within fields, so the array and the branches on i
    // have to be kept in step. The return type is spelled out because it cannot be deduced from
    // "return {}".
    auto present = TRY(json::read_record(v, {"TestTypeInfo", fields, 1}, [&](std::size_t i, const json::Value& f) -> json::Result<void> {
      if (i == 0) {
        t.type = TRY(json::read_string(f));
      } else if (!f.is_null()) {
        t.max_size = TRY(json::read_u32(f));
      }
      return {};
    }));
    // Only "type" is required. A record without max_size is accepted, as the column text in
    // ReadForms shows.
    if (!present[0]) return std::unexpected(json::Error::missing_field("type"));
    return t;
  }
};

struct TestColumn {
  std::size_t ordinal = 0;
  UStr name_;
  TestTypeInfo type_info_;

  std::string_view name() const { return name_; }
  const TestTypeInfo& type_info() const { return type_info_; }
  friend bool operator==(const TestColumn&, const TestColumn&) = default;

  json::Ordered to_json() const {
    json::Ordered o = json::Ordered::object();
    o["ordinal"] = ordinal;
    o["name"] = name_.to_json();
    o["type_info"] = type_info_.to_json();
    return o;
  }
  static json::Result<TestColumn> from_json(const json::Value& v) {
    static constexpr std::string_view fields[] = {"ordinal", "name", "type_info"};
    TestColumn c;
    auto present = TRY(json::read_record(v, {"TestColumn", fields, 3}, [&](std::size_t i, const json::Value& f) -> json::Result<void> {
      switch (i) {
        case 0: c.ordinal = TRY(json::read_usize(f)); break;
        case 1: c.name_ = TRY(UStr::from_json(f)); break;
        // The default branch is index 2, type_info. A failure inside the nested record is passed
        // on unchanged.
        default: c.type_info_ = TRY(TestTypeInfo::from_json(f)); break;
      }
      return {};
    }));
    // All three fields are required, and the first one missing in the order of the array is named.
    // A column with ordinal and type_info but no name therefore gives "missing field `name`".
    for (std::size_t i = 0; i < 3; ++i) {
      if (!present[i]) return std::unexpected(json::Error::missing_field(fields[i]));
    }
    return c;
  }
};

static_assert(vorn_core::column::Column<TestColumn>);

using D = vorn_core::describe::Describe<TestColumn, TestTypeInfo>;

// Covers the variations in one value: names made both ways, a size present and absent, parameters
// given as a count, and nullability both known and unknown.
D sample() {
  return D({TestColumn{0, UStr::from_static("id"), {"BIGINT", 20}}, TestColumn{1, UStr::make("name"), {"TEXT", {}}}},
           D::Parameters(std::in_place_index<1>, 3), {false, std::nullopt});
}

// Compared byte for byte, so the two-space indentation, the key order and the missing final
// newline are all part of the expectation.
const char* const kSampleText = R"({
  "columns": [
    {
      "ordinal": 0,
      "name": "id",
      "type_info": {
        "type": "BIGINT",
        "max_size": 20
      }
    },
    {
      "ordinal": 1,
      "name": "name",
      "type_info": {
        "type": "TEXT",
        "max_size": null
      }
    }
  ],
  "parameters": {
    "Right": 3
  },
  "nullable": [
    false,
    null
  ]
})";

// Joins the two stages, so callers see a syntax error and a wrong shape through the same Result.
json::Result<D> read(std::string_view text) {
  auto v = TRY(json::parse(text));
  return D::from_json(v);
}

}  // namespace

TEST(DescribeJson, WritesExactPrettyForm) {
  EXPECT_EQ(json::to_pretty(sample().to_json()).value(), kSampleText);

  // Absent parameters are written as null, so the key is present even when nothing is known.
  const D none({}, std::nullopt, {});
  EXPECT_EQ(json::to_compact(none.to_json()).value(), R"({"columns":[],"parameters":null,"nullable":[]})");

  const D left({}, D::Parameters(std::in_place_index<0>, std::vector<TestTypeInfo>{{"INT", {}}}), {true});
  EXPECT_EQ(json::to_compact(left.to_json()).value(),
            R"({"columns":[],"parameters":{"Left":[{"type":"INT","max_size":null}]},"nullable":[true]})");
}

TEST(DescribeJson, ReadsBackWhatItWrites) {
  EXPECT_EQ(read(kSampleText).value(), sample());
  const D left({}, D::Parameters(std::in_place_index<0>, std::vector<TestTypeInfo>{{"INT", 4}}), {true});
  // The Right form is covered by the sample above; this covers the Left form, a list of type
  // descriptions.
  EXPECT_EQ(D::from_json(json::parse(json::to_compact(left.to_json()).value()).value()).value(), left);
}

TEST(DescribeJson, ReadForms) {
  // Leaves out max_size on purpose, so each form below also relies on it being optional.
  const std::string col = R"({"ordinal":0,"name":"a","type_info":{"type":"INT"}})";
  const D expected({TestColumn{0, UStr::make("a"), {"INT", {}}}}, std::nullopt, {true});
  struct Case {
    std::string text;
    const char* what;
  };
  // All of these must read as the same value. In the array form the position decides the field:
  // columns, parameters, nullable. In the repeated-key text the first columns are empty and the
  // first nullable is false, so the result matches only if the later values replace them
  // completely.
  const Case same[] = {
      {R"({"columns":[)" + col + R"(],"parameters":null,"nullable":[true]})", "object form"},
      {R"({"nullable":[true],"columns":[)" + col + R"(]})", "missing parameters reads as absent, any order"},
      {R"({"columns":[)" + col + R"(],"nullable":[true],"extra":{"deep":[1,2]}})", "unknown keys are skipped"},
      {R"([[)" + col + R"(],null,[true]])", "array form"},
      {R"({"columns":[],"nullable":[false],"columns":[)" + col + R"(],"nullable":[true]})",
       "repeated keys: the last occurrence wins"},
  };
  for (const auto& c : same) {
    auto r = read(c.text);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    EXPECT_EQ(*r, expected) << c.what;
  }
}

TEST(DescribeJson, ReadFailures) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages are compared in full. A missing field is named in declaration order, so an empty
  // object reports columns. Parameters may be missing and are never reported as such. For a count,
  // -1 is an integer out of range and gives "invalid value", while 2.0 is a floating-point number
  // and gives "invalid type", although it is whole.
  const Case cases[] = {
      {R"({"columns":[],"parameters":null})", "missing field `nullable`"},
      {R"({"nullable":[]})", "missing field `columns`"},
      {R"({})", "missing field `columns`"},
      {R"([[],null])", "invalid length 2, expected struct Describe with 3 elements"},
      {R"([[],null,[],1])", "invalid length 4, expected struct Describe with 3 elements"},
      {R"("describe")", "invalid type: string \"describe\", expected struct Describe"},
      {R"(5)", "invalid type: integer `5`, expected struct Describe"},
      {R"(null)", "invalid type: null, expected struct Describe"},
      {R"({"columns":{},"nullable":[]})", "invalid type: map, expected a sequence"},
      {R"({"columns":[],"nullable":[1]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"columns":[],"nullable":"no"})", "invalid type: string \"no\", expected a sequence"},
      {R"({"columns":[],"parameters":{"Middle":1},"nullable":[]})", "unknown variant `Middle`, expected `Left` or `Right`"},
      {R"({"columns":[],"parameters":{"Right":-1},"nullable":[]})", "invalid value: integer `-1`, expected usize"},
      {R"({"columns":[],"parameters":{"Right":1.5},"nullable":[]})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"columns":[],"parameters":{"Right":2.0},"nullable":[]})", "invalid type: floating point `2.0`, expected usize"},
      {R"({"columns":[],"parameters":{"Right":"3"},"nullable":[]})", "invalid type: string \"3\", expected usize"},
      {R"({"columns":[],"parameters":{"Right":null},"nullable":[]})", "invalid type: null, expected usize"},
      {R"({"columns":[],"parameters":{"Left":3},"nullable":[]})", "invalid type: integer `3`, expected a sequence"},
      {R"({"columns":[],"parameters":{"Left":[],"Right":1},"nullable":[]})",
       "invalid value: map, expected map with a single key"},
      {R"({"columns":[],"parameters":{},"nullable":[]})", "invalid value: map, expected map with a single key"},
      {R"({"columns":[],"parameters":[3],"nullable":[]})", "invalid type: sequence, expected enum Either"},
      {R"({"columns":[{"ordinal":-1,"name":"a","type_info":{"type":"INT"}}],"nullable":[]})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"columns":[{"ordinal":0,"type_info":{"type":"INT"}}],"nullable":[]})", "missing field `name`"},
      // Several faulty members: the one under the key first in byte order is reported.
      {R"({"nullable":[1],"columns":"x"})", "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    // Asserted before error() is used, which is only allowed on a failed result.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(DescribeAccessors, ParametersAndNullable) {
  const D d = sample();
  ASSERT_EQ(d.columns().size(), 2u);
  EXPECT_EQ(d.columns()[1].name(), "name");
  auto params = d.parameters();
  ASSERT_TRUE(params.has_value());
  // The index is asserted first because std::get throws on the wrong alternative. Index 0 is the
  // list of types, index 1 is the bare count.
  ASSERT_EQ(params->index(), 1u);
  EXPECT_EQ(std::get<1>(*params), 3u);

  // The whole optional is compared: a known false is a different answer from no answer.
  EXPECT_EQ(d.nullable(0), std::optional<bool>(false));
  EXPECT_EQ(d.nullable(1), std::nullopt);  // unknown
  EXPECT_EQ(d.nullable(2), std::nullopt);  // past the end

  const D none({}, std::nullopt, {});
  EXPECT_FALSE(none.parameters().has_value());
  const D left({}, D::Parameters(std::in_place_index<0>, std::vector<TestTypeInfo>{{"INT", {}}, {"TEXT", {}}}), {});
  ASSERT_EQ(left.parameters()->index(), 0u);
  EXPECT_EQ(std::get<0>(*left.parameters()).size(), 2u);
}

TEST(JsonParse, StrictAndWithPosition) {
  // These four texts must all be refused: a trailing comma, text after the value, a comment, and a
  // string holding a byte that is not valid UTF-8.
  EXPECT_FALSE(json::parse("{\"a\": 1,}").has_value());
  EXPECT_FALSE(json::parse("{\"a\": 1} x").has_value());
  EXPECT_FALSE(json::parse("// c\n{}").has_value());
  EXPECT_FALSE(json::parse("\"\xff\"").has_value());
  auto e = json::parse("{\n  \"a\": tru\n}");
  ASSERT_FALSE(e.has_value());
  EXPECT_NE(e.error().message().find("parse error at line "), std::string::npos) << e.error().message();
  // The parser library's own exception prefix must not show in the message.
  EXPECT_EQ(e.error().message().find("[json.exception"), std::string::npos);
}

TEST(JsonWrite, EscapesAndRefusesInvalidUtf8) {
  json::Ordered o = json::Ordered::object();
  o["s"] = std::string("q\"b\\\b\f\n\r\t\x01\x1f/\xc3\xa9");
  EXPECT_EQ(json::to_compact(o).value(), "{\"s\":\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/\xc3\xa9\"}");
  o["bad"] = std::string("\xff");
  // One bad member makes the write of the whole object fail, and the failure comes back as a
  // result instead of an exception.
  EXPECT_FALSE(json::to_pretty(o).has_value());
  // An empty object stays on one line even in the pretty form.
  EXPECT_EQ(json::to_pretty(json::Ordered::object()).value(), "{}");
}

TEST(JsonRead, NumbersAreCheckedByKindAndRange) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value and is accepted; one more is out of range. 1.0 and 1e3
  // are whole numbers but are written as floating point, so they are refused by kind.
  const Case cases[] = {
      {"0", 0u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"-1", std::nullopt},
      {"1.0", std::nullopt}, {"1e3", std::nullopt}, {"true", std::nullopt}, {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = json::read_u32(json::parse(c.text).value());
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(*r, *c.value);
    } else {
      EXPECT_FALSE(r.has_value()) << c.text;
    }
  }
  EXPECT_EQ(json::read_i64(json::parse("-5").value()).value(), -5);
  // One above the largest signed 64-bit value. The text parses, so it is the read that has to
  // refuse it.
  EXPECT_FALSE(json::read_i64(json::parse("9223372036854775808").value()).has_value());
}

namespace {

// Empty tags, used only as template arguments to pick the specialisations below.
struct TestDb {};
struct Date {};
struct Wide {};

}  // namespace

// States no compatibility test, so the default comparison applies. A specialisation must be
// declared before the first use that would instantiate it, so these stand ahead of the test.
template <>
struct vorn_core::types::Type<Date, TestDb> {
  static TestTypeInfo type_info() { return {"DATE", {}}; }
};
template <>
struct vorn_core::types::Type<Wide, TestDb> {
  static TestTypeInfo type_info() { return {"WIDE", {}}; }
  // Accepts a second type name that plain equality with type_info() would refuse.
  static bool compatible(const TestTypeInfo& t) { return t.type == "WIDE" || t.type == "NARROW"; }
};
// Specialised for the wrapper only; the test then asks about the bare JsonValue, which has to
// reach these two functions by forwarding.
template <>
struct vorn_core::types::Type<vorn_core::types::json::Json<vorn_core::types::json::JsonValue>, TestDb> {
  static TestTypeInfo type_info() { return {"JSON", {}}; }
  static bool compatible(const TestTypeInfo& t) { return t.type == "JSON" || t.type == "TEXT"; }
};

TEST(TypeTraits, DefaultAndForwardedCompatibility) {
  namespace types = vorn_core::types;
  using types::json::JsonValue;
  // Default: equality of the type descriptions (the maximum size takes part here).
  EXPECT_TRUE((types::compatible<Date, TestDb>(TestTypeInfo{"DATE", {}})));
  // Same name, but a size of 3 against none, so equality fails.
  EXPECT_FALSE((types::compatible<Date, TestDb>(TestTypeInfo{"DATE", 3})));
  EXPECT_FALSE((types::compatible<Date, TestDb>(TestTypeInfo{"TIME", {}})));
  // A stated test wins; references behave as the value type.
  EXPECT_TRUE((types::compatible<Wide, TestDb>(TestTypeInfo{"NARROW", {}})));
  EXPECT_TRUE((types::compatible<const Wide&, TestDb>(TestTypeInfo{"NARROW", {}})));
  EXPECT_EQ((types::type_info<const Date&, TestDb>().type), "DATE");
  // The generic JSON value forwards both operations to the JSON wrapper.
  EXPECT_EQ((types::type_info<JsonValue, TestDb>().type), "JSON");
  EXPECT_TRUE((types::compatible<JsonValue, TestDb>(TestTypeInfo{"TEXT", {}})));
  EXPECT_FALSE((types::compatible<JsonValue, TestDb>(TestTypeInfo{"SET", {}})));
  // The name alone does not make a type void: TestTypeInfo declares nothing about it, and the
  // answer is false.
  EXPECT_FALSE(vorn_core::type_info::is_void(TestTypeInfo{"VOID", {}}));
}

TEST(JsonParse, RefusesValuesNestedTooDeeply) {
  // 128 levels is the deepest nesting accepted.
  EXPECT_TRUE(json::parse(std::string(128, '[') + std::string(128, ']')).has_value());
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = json::parse(deep);
  ASSERT_FALSE(r.has_value());
  // The error is placed at the 129th opening bracket, so parsing stops there and does not descend
  // through the remaining levels.
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1, column 129");
  // Brackets inside strings do not count.
  EXPECT_TRUE(json::parse("\"" + std::string(1000, '[') + "\\\"\"").has_value());
}
