// Offline cache files of the query macro (`.vorn/query-HASH.json`), read as
// the macro reads them: the file's record, then its description typed for
// MySQL. Properties: no crash; a failure has a message; a file that reads
// writes back (as a live expansion would save it) to text that reads back to
// the same record and description; the direct readers (no json::Value) agree
// with the readers through a value: what they take reads the same there, and
// the file they leave is an error there or one of the forms they leave on
// purpose (array form, byte order mark, NUL byte); the same for the whole
// text read as a description; a file read with the description typed as it
// is read (the driver's reader) gives the same record, description text and
// typed description (or the same messages) as one typed afterwards; what
// the direct readers take is UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/ext/utf8.hpp"
#include "fuzz/support/check.hpp"
#include "macros-core/src/query/data.hpp"
#include "mysql/src/database.hpp"

namespace {

namespace data = vorn_macros_core::query::data;
namespace json = vorn_core::json;
using Data = data::QueryData<vorn_mysql::database::MySql>;

bool left_to_the_value_reader(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.starts_with('\xef')) return true;
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '[';
}

void check_direct_readers(std::string_view text) {
  const auto direct = data::DynQueryData::read_direct(text);
  const auto value = data::DynQueryData::read_value(text);
  if (direct) {
    // The cache-file reader checks UTF-8 only of what the direct reader refuses.
    VORN_FUZZ_CHECK(vorn_core::ext::utf8::is_valid(text), "the direct reader takes a text that is not UTF-8");
    VORN_FUZZ_CHECK(value.has_value(), "the direct reader takes a file the value reader refuses: {}",
                    value ? "" : value.error().message());
    VORN_FUZZ_CHECK(direct->db_name == value->db_name && direct->query == value->query && direct->hash == value->hash,
                    "the direct reader reads other strings");
    VORN_FUZZ_CHECK(direct->describe.text().has_value(), "the direct reader keeps no description text");
    const auto described = direct->describe.value();
    VORN_FUZZ_CHECK(described.has_value() && *described == *value->describe.value(),
                    "the direct reader keeps another description");
  } else if (value) {
    VORN_FUZZ_CHECK(left_to_the_value_reader(text), "the direct reader refuses a file that reads");
  }

  const auto typed = Data::Describe::read_direct(text);
  if (typed) {
    auto parsed = json::parse(text);
    VORN_FUZZ_CHECK(parsed.has_value(), "a description read directly does not parse");
    auto through = Data::Describe::from_json(*parsed);
    VORN_FUZZ_CHECK(through.has_value() && through->to_json() == typed->to_json(),
                    "a description read directly reads otherwise through a value");
  }
}

void check_typed_while_read(std::string_view text) {
  const data::DescribeReaderFor reader_for = [](std::string_view db) -> data::DescribeReader {
    return db == vorn_mysql::database::MySql::NAME ? &Data::read_describe : nullptr;
  };
  const auto later = data::DynQueryData::from_json_text(text);
  const auto now = data::DynQueryData::from_json_text(text, &reader_for);
  VORN_FUZZ_CHECK(!data::DynQueryData::read_direct(text, &reader_for) || vorn_core::ext::utf8::is_valid(text),
                  "the direct reader typing as it reads takes a text that is not UTF-8");
  VORN_FUZZ_CHECK(later.has_value() == now.has_value(), "typing the description as the file is read changes the read");
  if (!later) {
    VORN_FUZZ_CHECK(later.error().message() == now.error().message(), "typing as read changes the message");
    return;
  }
  VORN_FUZZ_CHECK(later->db_name == now->db_name && later->query == now->query && later->hash == now->hash &&
                      later->describe.text() == now->describe.text(),
                  "typing as read changes the record");
  const auto typed_later = Data::from_dyn_data(*later);
  const auto typed_now = Data::from_dyn_data(*now);
  VORN_FUZZ_CHECK(typed_later.has_value() == typed_now.has_value(), "typing as read changes the typing");
  if (typed_later) {
    VORN_FUZZ_CHECK(typed_later->describe.to_json() == typed_now->describe.to_json(),
                    "typing as read changes the description");
  } else {
    VORN_FUZZ_CHECK(typed_later.error().display() == typed_now.error().display(),
                    "typing as read changes the typing message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  check_direct_readers(text);
  check_typed_while_read(text);
  auto dyn = data::DynQueryData::from_json_text(text);
  if (!dyn) {
    VORN_FUZZ_CHECK(!dyn.error().message().empty(), "a read failure without a message");
    return 0;
  }
  auto typed = Data::from_dyn_data(*dyn);
  if (!typed) {
    VORN_FUZZ_CHECK(!typed.error().display().empty(), "a typing failure without a message");
    return 0;
  }
  auto written = vorn_core::json::to_pretty(typed->to_json());
  if (!written) return 0;  // a text that is not UTF-8 cannot be written; reading took it as JSON allows
  auto again = data::DynQueryData::from_json_text(*written + "\n");
  VORN_FUZZ_CHECK(again.has_value(), "written text does not read back: {}", again ? "" : again.error().message());
  VORN_FUZZ_CHECK(again->db_name == "MySQL" && again->query == typed->query && again->hash == typed->hash,
                  "the record changed on the way back");
  auto typed_again = Data::from_dyn_data(*again);
  VORN_FUZZ_CHECK(typed_again.has_value(), "written description does not type back");
  VORN_FUZZ_CHECK(typed_again->describe.to_json() == typed->describe.to_json(), "the description changed");
  return 0;
}
