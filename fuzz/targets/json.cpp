// The cache-file readers on arbitrary text: a whole cache file, and each
// nested reader (statement description with MySQL columns and type
// information, column, type information, type code, flags) on the parsed
// value. Properties: no crash, and whatever a reader accepts it writes back
// in a form it reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/describe.hpp"
#include "core/src/json.hpp"
#include "fuzz/support/check.hpp"
#include "macros-core/src/query/data.hpp"
#include "mysql/src/column.hpp"
#include "mysql/src/protocol/text/column.hpp"
#include "mysql/src/type_info.hpp"

namespace {

namespace json = vorn_core::json;

// Reads v with `read`, writes the result, reads that again and writes it
// again: the two texts must agree.
template <class Read, class Write>
void round_trip(const json::Value& v, Read read, Write write, const char* what) {
  auto first = read(v);
  if (!first) {
    VORN_FUZZ_CHECK(!first.error().display().empty(), "{}: an error without a message", what);
    return;
  }
  auto text = json::to_pretty(write(*first));
  VORN_FUZZ_CHECK(text.has_value(), "{}: what was read cannot be written: {}", what, text.error().display());
  auto parsed = json::parse(*text);
  VORN_FUZZ_CHECK(parsed.has_value(), "{}: written text does not parse: {}\n  {}", what,
                  parsed.error().display(), *text);
  auto second = read(*parsed);
  VORN_FUZZ_CHECK(second.has_value(), "{}: written text does not read back: {}\n  {}", what,
                  second.error().display(), *text);
  auto again = json::to_pretty(write(*second));
  VORN_FUZZ_CHECK(again.has_value() && *again == *text, "{}: reading back changes the value\n  {}", what, *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace col = vorn_mysql::protocol::text::column;
  using vorn_mysql::column::MySqlColumn;
  using vorn_mysql::type_info::MySqlTypeInfo;
  using Describe = vorn_core::describe::Describe<MySqlColumn, MySqlTypeInfo>;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto file = vorn_macros_core::query::data::DynQueryData::from_json_text(text);
  if (file) {
    auto describe = file->describe.value();
    VORN_FUZZ_CHECK(describe.has_value(), "a file's description is no JSON value");
    round_trip(*describe, Describe::from_json, [](const Describe& d) { return d.to_json(); }, "describe");
  }

  auto value = json::parse(text);
  if (!value) return 0;
  round_trip(*value, Describe::from_json, [](const Describe& d) { return d.to_json(); }, "describe");
  round_trip(*value, MySqlColumn::from_json, [](const MySqlColumn& c) { return c.to_json(); }, "column");
  round_trip(*value, MySqlTypeInfo::from_json, [](const MySqlTypeInfo& t) { return t.to_json(); }, "type info");
  round_trip(*value, col::column_type_from_json, col::column_type_to_json, "column type");
  round_trip(*value, col::column_flags_from_json, col::column_flags_to_json, "column flags");
  return 0;
}
