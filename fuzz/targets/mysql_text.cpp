// The MySQL text parsers: the column flags' text form, type value names and
// character set and collation names. Properties: no crash; parsed flags print
// to a text that parses to the same flags; a name found prints as itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/check.hpp"
#include "mysql/src/collation.hpp"
#include "mysql/src/protocol/text/column.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace col = vorn_mysql::protocol::text::column;
  namespace coll = vorn_mysql::collation;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto flags = col::ColumnFlags::parse(text)) {
    const std::string printed = flags->to_string();
    auto again = col::ColumnFlags::parse(printed);
    VORN_FUZZ_CHECK(again && *again == *flags, "flags {:#x} print as \"{}\", which parses {}", flags->bits(),
                    printed, again ? "to other flags" : "not at all");
  }
  if (auto type = col::from_value_name(text)) {
    VORN_FUZZ_CHECK(col::value_name(*type) == text, "type name {} prints as {}", text, col::value_name(*type));
  }
  if (auto cs = coll::charset_from_str(text)) {
    VORN_FUZZ_CHECK(coll::as_str(*cs) == text, "charset {} prints as {}", text, coll::as_str(*cs));
  }
  if (auto c = coll::collation_from_str(text)) {
    VORN_FUZZ_CHECK(coll::as_str(*c) == text, "collation {} prints as {}", text, coll::as_str(*c));
  }
  return 0;
}
