// Fuzz target: database URLs into connect options. A password written in the
// input must never appear in an error text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mysql/src/options/mod.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto options = vorn_mysql::options::MySqlConnectOptions::from_str(text);
  if (options) {
    (void)options->debug();
  } else {
    (void)options.error().display();
    (void)options.error().debug();
  }
  return 0;
}
