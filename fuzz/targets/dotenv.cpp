// `.env` files, as the query macro reads them from a package or from a
// parent of the working directory. Properties: no crash; every entry has a
// key of letters, digits, `_` and `.` and a UTF-8 value; a malformed line
// says why and names a line of the input; reading is deterministic; a
// substituted value is never substituted again, and no value grows past the
// reader's cap however the entries substitute each other, nor all values of
// the file together past theirs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/ext/utf8.hpp"
#include "dotenv/src/reader.hpp"
#include "fuzz/support/check.hpp"

namespace {

namespace reader = vorn_dotenv::reader;

// The "environment": one variable whose value looks like a substitution.
std::optional<std::string> lookup(const std::string& name) {
  if (name == "HOME") return std::string("/home/${HOME}$HOME");
  return std::nullopt;
}

bool is_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';

  const auto items = reader::parse(text, lookup);
  std::size_t total = 0;
  for (const auto& item : items) {
    if (item) {
      total += item->value.size();
      VORN_FUZZ_CHECK(is_key(item->key), "entry with the key {:?}", item->key);
      VORN_FUZZ_CHECK(vorn_core::ext::utf8::is_valid(item->value), "entry {} with a value that is not UTF-8",
                      item->key);
      // Substitution may double a value per line, but never past the cap.
      VORN_FUZZ_CHECK(item->value.size() <= (1u << 20) + text.size(), "value of {} bytes", item->value.size());
    } else {
      VORN_FUZZ_CHECK(!item.error().message.empty(), "malformed line {} without a message", item.error().line);
      VORN_FUZZ_CHECK(item.error().line >= 1 && item.error().line <= lines, "malformed line {} of {}",
                      item.error().line, lines);
    }
  }
  VORN_FUZZ_CHECK(total <= (16u << 20), "values of {} bytes in all", total);
  VORN_FUZZ_CHECK(reader::parse(text, lookup) == items, "two readings differ");
  return 0;
}
