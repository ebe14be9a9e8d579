// Database URLs into connect options. Input: the URL text. Properties: no crash; a failure is a
// configuration error; the password never shows in an error text or in the
// options' debug form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/url.hpp"
#include "fuzz/support/check.hpp"
#include "mysql/src/options/mod.hpp"

namespace {

// Long enough and with an upper-case letter, a written password cannot be a
// piece of a fixed message (their upper-case words all stand next to a
// space, which a raw password cannot hold).
bool distinctive(std::string_view password) {
  if (password.size() < 8) return false;
  for (const char c : password)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto options = vorn_mysql::options::MySqlConnectOptions::from_str(text);
  std::string shown;
  if (options) {
    shown = options->debug();
  } else {
    VORN_FUZZ_CHECK(options.error().is<vorn_core::error::Error::Configuration>(), "not a configuration error: {}",
                    options.error().debug());
    shown = options.error().display() + options.error().debug();
  }
  auto url = vorn_core::url::Url::parse(text);
  if (url && url->password() && distinctive(*url->password())) {
    const std::string& password = *url->password();
    // Only when the text is written once: the database, a query value or an
    // invalid TLS mode (which is quoted) may repeat it legitimately.
    const auto first = text.find(password);
    const bool written_once = text.find(password, first + 1) == std::string_view::npos;
    VORN_FUZZ_CHECK(!written_once || shown.find(password) == std::string::npos, "the password shows: {}", shown);
  }
  return 0;
}
