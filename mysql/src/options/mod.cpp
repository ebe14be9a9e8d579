/*
 * Holds the connection defaults, the chainable setters that replace them, and the debug text of
 * the whole set. The URL parser starts from this constructor and applies its values through these
 * setters, so a setting absent from the URL keeps its default. Setters store what they are given
 * without checking it or adjusting related settings.
 */
#include "mysql/src/options/mod.hpp"

#include <fmt/format.h>

namespace vorn_mysql::options {

namespace {

using vorn_core::error::debug_quote;

// Database name "shop" prints as Some("shop") and an unset one as None, so unset stays distinct
// from the text None.
std::string debug_opt(const std::optional<std::string>& v) {
  return v ? "Some(" + debug_quote(*v) + ")" : std::string("None");
}

std::string debug_opt(const std::optional<CertificateInput>& v) {
  return v ? "Some(" + v->debug() + ")" : std::string("None");
}

// Names the enumerator for debug text; the spelling from_str accepts comes from ssl_mode::as_str,
// for example VerifyCa here and verify_ca there. Without a default case, compilers can warn about
// an unhandled mode; the final return covers values outside the enumerators.
std::string_view variant_name(MySqlSslMode mode) {
  switch (mode) {
    case MySqlSslMode::Disabled: return "Disabled";
    case MySqlSslMode::Preferred: return "Preferred";
    case MySqlSslMode::Required: return "Required";
    case MySqlSslMode::VerifyCa: return "VerifyCa";
    case MySqlSslMode::VerifyIdentity: return "VerifyIdentity";
  }
  return "?";
}

std::string_view level_name(vorn_core::log::LevelFilter level) {
  using vorn_core::log::LevelFilter;
  switch (level) {
    case LevelFilter::Off: return "Off";
    case LevelFilter::Error: return "Error";
    case LevelFilter::Warn: return "Warn";
    case LevelFilter::Info: return "Info";
    case LevelFilter::Debug: return "Debug";
    case LevelFilter::Trace: return "Trace";
  }
  return "?";
}

}  // namespace

// Optional members left out of this list start empty, and log_settings_ takes its own defaults.
// The time zone is optional too but starts set, so it has to be cleared explicitly.
MySqlConnectOptions::MySqlConnectOptions()
    : host_("localhost"),
      port_(3306),
      username_("root"),
      ssl_mode_(MySqlSslMode::Preferred),
      statement_cache_capacity_(100),
      charset_("utf8mb4"),
      timezone_("+00:00") {}

// Copies the text, so the view only has to stay valid during the call.
MySqlConnectOptions& MySqlConnectOptions::host(std::string_view host) {
  host_ = std::string(host);
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::port(std::uint16_t port) {
  port_ = port;
  return *this;
}
// Leaves host_ and port_ in place, so options can carry a socket path and a host together.
MySqlConnectOptions& MySqlConnectOptions::socket(std::filesystem::path path) {
  socket_ = std::move(path);
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::username(std::string_view username) {
  username_ = std::string(username);
  return *this;
}
// Any text, even an empty one, makes the password count as set. The URL parser therefore skips
// this call for an empty password.
MySqlConnectOptions& MySqlConnectOptions::password(std::string_view password) {
  password_ = std::string(password);
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::database(std::string_view database) {
  database_ = std::string(database);
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::ssl_mode(MySqlSslMode mode) {
  ssl_mode_ = mode;
  return *this;
}
// Changes only the certificate setting; ssl_mode_ stays as it was, so a CA file alone does not
// select VerifyCa.
MySqlConnectOptions& MySqlConnectOptions::ssl_ca(std::filesystem::path path) {
  ssl_ca_ = CertificateInput::file(std::move(path));
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::ssl_client_cert(std::filesystem::path path) {
  ssl_client_cert_ = CertificateInput::file(std::move(path));
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::ssl_client_key(std::filesystem::path path) {
  ssl_client_key_ = CertificateInput::file(std::move(path));
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::statement_cache_capacity(std::size_t capacity) {
  statement_cache_capacity_ = capacity;
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::charset(std::string_view charset) {
  charset_ = std::string(charset);
  return *this;
}
MySqlConnectOptions& MySqlConnectOptions::collation(std::string_view collation) {
  collation_ = std::string(collation);
  return *this;
}
// Unlike the other setters for optional settings, this one can also unset its value, by passing
// nullopt.
MySqlConnectOptions& MySqlConnectOptions::timezone(std::optional<std::string> timezone) {
  timezone_ = std::move(timezone);
  return *this;
}

std::string MySqlConnectOptions::debug() const {
  // Arguments match the placeholders by position, so a new field needs both at the same place;
  // doubled braces print as single ones. The password contributes only whether it is set, and its
  // text must never become an argument here.
  return fmt::format(
      "MySqlConnectOptions {{ host: {}, port: {}, socket: {}, username: {}, password: {}, database: {}, "
      "ssl_mode: {}, ssl_ca: {}, ssl_client_cert: {}, ssl_client_key: {}, statement_cache_capacity: {}, "
      "charset: {}, collation: {}, timezone: {}, concat_pipes_mode: {}, allow_cleartext_password: {}, "
      "engine_substitution_off: {}, send_charset_names: {}, log_settings: LogSettings {{ normal_level: {}, "
      "slow_level: {}, slow_threshold: {}ns }} }}",
      debug_quote(host_), port_, socket_ ? "Some(" + debug_quote(socket_->string()) + ")" : std::string("None"),
      debug_quote(username_), password_ ? "Some(<redacted>)" : "None", debug_opt(database_),
      variant_name(ssl_mode_), debug_opt(ssl_ca_), debug_opt(ssl_client_cert_), debug_opt(ssl_client_key_),
      statement_cache_capacity_, debug_quote(charset_), debug_opt(collation_), debug_opt(timezone_),
      concat_pipes_mode(), allow_cleartext_password(), engine_substitution_off(), send_charset_names(),
      level_name(log_settings_.normal_level), level_name(log_settings_.slow_level), log_settings_.slow_threshold.count());
}

}  // namespace vorn_mysql::options
