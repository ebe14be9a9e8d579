#pragma once
// Every setting of one MySQL or MariaDB connection, built from a database URL
// (from_str) or from the defaults and setters. Immutable once built:
// connecting only reads them.
//
// The password is a secret: debug() masks it, and no error of the URL parser
// shows the URL. An empty password in the URL counts as no password.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/connection.hpp"
#include "core/src/error.hpp"
#include "core/src/net/tls/mod.hpp"
#include "core/src/rt/awaitable.hpp"
#include "core/src/url.hpp"
#include "mysql/src/options/ssl_mode.hpp"

namespace vorn_mysql::connection {
class MySqlConnection;
}

namespace vorn_mysql::options {

using ssl_mode::MySqlSslMode;
using vorn_core::net::tls::CertificateInput;

class MySqlConnectOptions {
 public:
  using Connection = connection::MySqlConnection;

  // host "localhost", port 3306, user "root", TLS preferred, charset
  // "utf8mb4", time zone "+00:00", statement cache of 100; nothing else set.
  MySqlConnectOptions();

  // Parses a database URL of any scheme (the driver is chosen by scheme
  // before this). Every failure is a configuration error.
  [[nodiscard]] static std::expected<MySqlConnectOptions, vorn_core::error::Error> from_str(std::string_view url);
  // From the defaults: host, port, user, password and database from the URL's
  // parts (percent-decoded), then the query keys in order, the later value of
  // a repeated key winning; unknown keys are ignored.
  [[nodiscard]] static std::expected<MySqlConnectOptions, vorn_core::error::Error> parse_from_url(
      const vorn_core::url::Url& url);

  // Setters: each replaces one setting and returns the options for chaining.
  MySqlConnectOptions& host(std::string_view host);
  MySqlConnectOptions& port(std::uint16_t port);
  MySqlConnectOptions& socket(std::filesystem::path path);
  MySqlConnectOptions& username(std::string_view username);
  MySqlConnectOptions& password(std::string_view password);
  MySqlConnectOptions& database(std::string_view database);
  MySqlConnectOptions& ssl_mode(MySqlSslMode mode);
  // The three certificate settings hold the path of a PEM file.
  MySqlConnectOptions& ssl_ca(std::filesystem::path path);
  MySqlConnectOptions& ssl_client_cert(std::filesystem::path path);
  MySqlConnectOptions& ssl_client_key(std::filesystem::path path);
  MySqlConnectOptions& statement_cache_capacity(std::size_t capacity);
  MySqlConnectOptions& charset(std::string_view charset);
  MySqlConnectOptions& collation(std::string_view collation);
  // None leaves the time zone of the session as the server has it.
  MySqlConnectOptions& timezone(std::optional<std::string> timezone);

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  const std::optional<std::filesystem::path>& socket() const { return socket_; }
  const std::string& username() const { return username_; }
  const std::optional<std::string>& password() const { return password_; }
  const std::optional<std::string>& database() const { return database_; }
  MySqlSslMode ssl_mode() const { return ssl_mode_; }
  const std::optional<CertificateInput>& ssl_ca() const { return ssl_ca_; }
  const std::optional<CertificateInput>& ssl_client_cert() const { return ssl_client_cert_; }
  const std::optional<CertificateInput>& ssl_client_key() const { return ssl_client_key_; }
  std::size_t statement_cache_capacity() const { return statement_cache_capacity_; }
  const std::string& charset() const { return charset_; }
  const std::optional<std::string>& collation() const { return collation_; }
  const std::optional<std::string>& timezone() const { return timezone_; }
  // The statement-log levels and slow threshold each connection copies (the defaults).
  const vorn_core::connection::LogSettings& log_settings() const { return log_settings_; }

  // Fixed in every connection this system opens: no setter, no URL key.
  bool concat_pipes_mode() const { return true; }
  bool allow_cleartext_password() const { return false; }
  bool engine_substitution_off() const { return true; }
  bool send_charset_names() const { return true; }

  // Opens a connection and sends the session statement (connect.hpp). The
  // options stay borrowed until the task completes.
  [[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<Connection>> connect() const;

  // MySqlConnectOptions { host: "localhost", port: 3306, …, password: Some(<redacted>), … }
  std::string debug() const;

 private:
  std::string host_;
  std::uint16_t port_;
  std::optional<std::filesystem::path> socket_;
  std::string username_;
  std::optional<std::string> password_;
  std::optional<std::string> database_;
  MySqlSslMode ssl_mode_;
  std::optional<CertificateInput> ssl_ca_;
  std::optional<CertificateInput> ssl_client_cert_;
  std::optional<CertificateInput> ssl_client_key_;
  std::size_t statement_cache_capacity_;
  std::string charset_;
  std::optional<std::string> collation_;
  std::optional<std::string> timezone_;
  vorn_core::connection::LogSettings log_settings_;
};

}  // namespace vorn_mysql::options
