/*
 * Converts TLS modes to and from their option text. Parsing compares the input with as_str of each
 * mode in ALL, so both directions share one set of spellings.
 */
#include "mysql/src/options/ssl_mode.hpp"

#include <array>

namespace vorn_mysql::options::ssl_mode {

namespace {

// A new mode must be added here and in as_str, otherwise from_str can't return it.
constexpr std::array<MySqlSslMode, 5> ALL = {MySqlSslMode::Disabled, MySqlSslMode::Preferred, MySqlSslMode::Required,
                                             MySqlSslMode::VerifyCa, MySqlSslMode::VerifyIdentity};

// Folds only A-Z, independent of the locale: "VERIFY_CA" matches "verify_ca", while "verify-ca"
// does not, because a hyphen differs from an underscore.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view as_str(MySqlSslMode mode) {
  switch (mode) {
    case MySqlSslMode::Disabled: return "disabled";
    case MySqlSslMode::Preferred: return "preferred";
    case MySqlSslMode::Required: return "required";
    case MySqlSslMode::VerifyCa: return "verify_ca";
    case MySqlSslMode::VerifyIdentity: return "verify_identity";
  }
  return "?";
}

std::expected<MySqlSslMode, vorn_core::error::Error> from_str(std::string_view text) {
  for (const auto mode : ALL) {
    if (equal_ignoring_ascii_case(text, as_str(mode))) return mode;
  }
  return std::unexpected(vorn_core::error::Error::config(
      fmt::format("unknown value {} for `ssl_mode`", vorn_core::error::debug_quote(text))));
}

}  // namespace vorn_mysql::options::ssl_mode
