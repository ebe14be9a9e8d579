// Offline cache files of the query macro (`.vorn/query-HASH.json`), read as
// the macro reads them: the file's record, then its description typed for
// MySQL. Properties: no crash; a failure has a message; a file that reads
// writes back (as a live expansion would save it) to text that reads back to
// the same record and description.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/check.hpp"
#include "macros-core/src/query/data.hpp"
#include "mysql/src/database.hpp"

namespace {

namespace data = vorn_macros_core::query::data;
using Data = data::QueryData<vorn_mysql::database::MySql>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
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
