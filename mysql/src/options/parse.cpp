// Database URL -> connect options.
#include <charconv>
#include <limits>

#include "core/src/io/utf8.hpp"
#include "mysql/src/options/mod.hpp"
#include "support/try.hpp"

namespace vorn_mysql::options {

namespace {

using vorn_core::error::Error;

// A URL part percent-decoded ("+" stays a plus) and required to be UTF-8; the
// error carries the UTF-8 error, which names a position, never the text.
std::expected<std::string, Error> decode_part(std::string_view raw) {
  std::string decoded = vorn_core::url::percent_decode(raw);
  auto valid = vorn_core::io::utf8::validate(std::string_view(decoded));
  if (!valid) return std::unexpected(Error::config(valid.error()));
  return decoded;
}

// An unsigned decimal machine-word count; an optional leading "+" is allowed,
// a sign or anything else is not.
std::expected<std::size_t, Error> parse_count(std::string_view text) {
  if (text.empty()) return std::unexpected(Error::config("cannot parse integer from empty string"));
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (digits.empty()) return std::unexpected(Error::config("invalid digit found in string"));
  std::size_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(Error::config("invalid digit found in string"));
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(Error::config("number too large to fit in target type"));
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Error::config("invalid digit found in string"));
  }
  return value;
}

}  // namespace

std::expected<MySqlConnectOptions, Error> MySqlConnectOptions::from_str(std::string_view text) {
  auto url = vorn_core::url::Url::parse(text);
  if (!url) return std::unexpected(Error::config(url.error()));
  return parse_from_url(*url);
}

std::expected<MySqlConnectOptions, Error> MySqlConnectOptions::parse_from_url(const vorn_core::url::Url& url) {
  MySqlConnectOptions options;
  if (url.host()) options.host(*url.host());
  if (url.port()) options.port(*url.port());
  if (!url.username().empty()) options.username(TRY(decode_part(url.username())));
  // An empty password ("user:@host") is no password: sending an empty one
  // would make the server check an empty password instead of none.
  if (url.password() && !url.password()->empty()) options.password(TRY(decode_part(*url.password())));

  const std::string_view path = url.path();
  const auto first = path.find_first_not_of('/');
  if (first != std::string_view::npos) options.database(TRY(decode_part(path.substr(first))));

  auto pairs = url.query_pairs();
  if (!pairs) return std::unexpected(Error::config(pairs.error()));
  for (const auto& [key, value] : *pairs) {
    if (key == "sslmode" || key == "ssl-mode") {
      auto mode = ssl_mode::from_str(value);
      if (!mode) return std::unexpected(Error::config(std::move(mode).error()));
      options.ssl_mode(*mode);
    } else if (key == "sslca" || key == "ssl-ca") {
      options.ssl_ca(value);
    } else if (key == "charset") {
      options.charset(value);
    } else if (key == "collation") {
      options.collation(value);
    } else if (key == "sslcert" || key == "ssl-cert") {
      options.ssl_client_cert(value);
    } else if (key == "sslkey" || key == "ssl-key") {
      options.ssl_client_key(value);
    } else if (key == "statement-cache-capacity") {
      options.statement_cache_capacity(TRY(parse_count(value)));
    } else if (key == "socket") {
      options.socket(value);
    } else if (key == "timezone" || key == "time-zone") {
      options.timezone(value);
    }
  }
  return options;
}

}  // namespace vorn_mysql::options
