#include <gtest/gtest.h>

#include "core/src/url.hpp"
#include "mysql/src/options/mod.hpp"

using vorn_core::error::Error;
using vorn_core::net::tls::CertificateInput;
using vorn_mysql::options::MySqlConnectOptions;
using vorn_mysql::options::MySqlSslMode;
namespace ssl_mode = vorn_mysql::options::ssl_mode;

namespace {

MySqlConnectOptions parse(std::string_view url) {
  auto options = MySqlConnectOptions::from_str(url);
  EXPECT_TRUE(options.has_value()) << url << ": " << options.error().display();
  return options.value_or(MySqlConnectOptions());
}

std::string parse_error(std::string_view url) {
  auto options = MySqlConnectOptions::from_str(url);
  EXPECT_FALSE(options.has_value()) << url;
  if (options) return "<parsed>";
  EXPECT_TRUE(options.error().is<Error::Configuration>()) << options.error().debug();
  return options.error().display();
}

}  // namespace

TEST(ConnectOptions, Defaults) {
  for (const auto& o : {MySqlConnectOptions(), parse("mysql://dbhost")}) {
    EXPECT_EQ(o.port(), 3306);
    EXPECT_EQ(o.username(), "root");
    EXPECT_EQ(o.password(), std::nullopt);
    EXPECT_EQ(o.database(), std::nullopt);
    EXPECT_EQ(o.socket(), std::nullopt);
    EXPECT_EQ(o.ssl_mode(), MySqlSslMode::Preferred);
    EXPECT_EQ(o.ssl_ca(), std::nullopt);
    EXPECT_EQ(o.ssl_client_cert(), std::nullopt);
    EXPECT_EQ(o.ssl_client_key(), std::nullopt);
    EXPECT_EQ(o.statement_cache_capacity(), 100u);
    EXPECT_EQ(o.charset(), "utf8mb4");
    EXPECT_EQ(o.collation(), std::nullopt);
    EXPECT_EQ(o.timezone(), "+00:00");
    EXPECT_TRUE(o.concat_pipes_mode());
    EXPECT_FALSE(o.allow_cleartext_password());
    EXPECT_TRUE(o.engine_substitution_off());
    EXPECT_TRUE(o.send_charset_names());
    EXPECT_EQ(o.log_settings(), vorn_core::connection::LogSettings{});
  }
  EXPECT_EQ(MySqlConnectOptions().host(), "localhost");
  EXPECT_EQ(parse("mysql://dbhost").host(), "dbhost");
}

TEST(ConnectOptions, UrlParts) {
  struct Case {
    const char* url;
    std::string host;
    std::uint16_t port;
    std::string username;
    std::optional<std::string> password;
    std::optional<std::string> database;
  };
  const Case cases[] = {
      {"mysql://u@dbhost:3307/app", "dbhost", 3307, "u", std::nullopt, "app"},
      {"mysql://u:p%40ss@dbhost/app", "dbhost", 3306, "u", "p@ss", "app"},
      {"mysql://u%3Ax:p%3Aw%2B+%25@dbhost/", "dbhost", 3306, "u:x", "p:w++%", std::nullopt},  // "+" stays a plus
      {"mysql://u:a:b@dbhost", "dbhost", 3306, "u", "a:b", std::nullopt},  // the first ":" splits
      {"mysql://u:@dbhost", "dbhost", 3306, "u", std::nullopt, std::nullopt},  // empty password: none
      {"mysql://:pw@dbhost", "dbhost", 3306, "root", "pw", std::nullopt},     // empty user: the default
      {"mysql://us%C3%A9r:%F0%9F%94%91@dbhost", "dbhost", 3306, "us\xC3\xA9r", "\xF0\x9F\x94\x91", std::nullopt},
      {"mysql://dbhost//app", "dbhost", 3306, "root", std::nullopt, "app"},
      {"mysql://dbhost/", "dbhost", 3306, "root", std::nullopt, std::nullopt},
      {"mysql://dbhost///", "dbhost", 3306, "root", std::nullopt, std::nullopt},
      {"mysql://dbhost/my%20db", "dbhost", 3306, "root", std::nullopt, "my db"},
      {"mysql://dbhost/a/b", "dbhost", 3306, "root", std::nullopt, "a/b"},
      {"mysql://dbhost:/app", "dbhost", 3306, "root", std::nullopt, "app"},  // "host:" names no port
      {"mysql://[::1]:3310/app", "::1", 3310, "root", std::nullopt, "app"},
      {"mysql://u:p@[fe80::1]/app", "fe80::1", 3306, "u", "p", "app"},
      {"mysql://127.0.0.1:0", "127.0.0.1", 0, "root", std::nullopt, std::nullopt},
      {"mysql://dbhost:65535", "dbhost", 65535, "root", std::nullopt, std::nullopt},
      {"mysql:///app?socket=/run/mysqld/mysqld.sock", "localhost", 3306, "root", std::nullopt, "app"},
      {"mariadb://dbhost/app#fragment", "dbhost", 3306, "root", std::nullopt, "app"},
      {"anything://dbhost", "dbhost", 3306, "root", std::nullopt, std::nullopt},  // any scheme
  };
  for (const auto& c : cases) {
    const auto o = parse(c.url);
    EXPECT_EQ(o.host(), c.host) << c.url;
    EXPECT_EQ(o.port(), c.port) << c.url;
    EXPECT_EQ(o.username(), c.username) << c.url;
    EXPECT_EQ(o.password(), c.password) << c.url;
    EXPECT_EQ(o.database(), c.database) << c.url;
  }
}

TEST(ConnectOptions, QueryKeys) {
  {
    const auto o = parse(
        "mysql://h/db?ssl-mode=VERIFY_CA&sslca=/etc/ca.pem&ssl-cert=/c.pem&sslkey=/k%20ey.pem&charset=latin1"
        "&collation=latin1_bin&statement-cache-capacity=0&socket=/tmp/my.sock&time-zone=Europe%2FBerlin");
    EXPECT_EQ(o.ssl_mode(), MySqlSslMode::VerifyCa);
    EXPECT_EQ(o.ssl_ca(), CertificateInput::file("/etc/ca.pem"));
    EXPECT_EQ(o.ssl_client_cert(), CertificateInput::file("/c.pem"));
    EXPECT_EQ(o.ssl_client_key(), CertificateInput::file("/k ey.pem"));
    EXPECT_EQ(o.charset(), "latin1");
    EXPECT_EQ(o.collation(), "latin1_bin");
    EXPECT_EQ(o.statement_cache_capacity(), 0u);
    EXPECT_EQ(o.socket(), std::filesystem::path("/tmp/my.sock"));
    EXPECT_EQ(o.timezone(), "Europe/Berlin");
  }
  struct Case {
    const char* query;
    std::function<bool(const MySqlConnectOptions&)> check;
  };
  const Case cases[] = {
      {"sslmode=disabled", [](auto& o) { return o.ssl_mode() == MySqlSslMode::Disabled; }},
      {"sslmode=Required", [](auto& o) { return o.ssl_mode() == MySqlSslMode::Required; }},
      {"ssl-mode=verify_identity", [](auto& o) { return o.ssl_mode() == MySqlSslMode::VerifyIdentity; }},
      {"ssl-ca=/a&ssl-cert=/b&ssl-key=/c",
       [](auto& o) {
         return o.ssl_ca() == CertificateInput::file("/a") && o.ssl_client_cert() == CertificateInput::file("/b") &&
                o.ssl_client_key() == CertificateInput::file("/c");
       }},
      {"sslcert=/b&sslkey=/c",
       [](auto& o) {
         return o.ssl_client_cert() == CertificateInput::file("/b") && o.ssl_client_key() == CertificateInput::file("/c");
       }},
      {"foo=bar&timezone=Europe%2FBerlin", [](auto& o) { return o.timezone() == "Europe/Berlin"; }},
      {"timezone=+01:00", [](auto& o) { return o.timezone() == " 01:00"; }},  // form decoding: "+" is a space
      {"timezone=%2B01:00", [](auto& o) { return o.timezone() == "+01:00"; }},
      {"timezone=", [](auto& o) { return o.timezone() == std::optional<std::string>(""); }},
      {"charset=latin1&charset=utf8", [](auto& o) { return o.charset() == "utf8"; }},
      {"statement-cache-capacity=%2B5", [](auto& o) { return o.statement_cache_capacity() == 5; }},
      {"statement-cache-capacity=18446744073709551615",
       [](auto& o) { return o.statement_cache_capacity() == std::numeric_limits<std::size_t>::max(); }},
      {"Charset=latin1&CHARSET=x", [](auto& o) { return o.charset() == "utf8mb4"; }},  // keys are case-sensitive
      {"&&charset=latin1&", [](auto& o) { return o.charset() == "latin1"; }},
      {"socket=%2Fvar%2Frun%2Fm+y.sock", [](auto& o) { return o.socket() == std::filesystem::path("/var/run/m y.sock"); }},
      {"collation=%FF", [](auto& o) { return o.collation() == "\xEF\xBF\xBD"; }},  // not UTF-8: U+FFFD
      {"password=x&user=y&host=z&port=1",
       [](auto& o) { return !o.password() && o.username() == "root" && o.host() == "h" && o.port() == 3306; }},
  };
  for (const auto& c : cases) {
    const auto o = parse(std::string("mysql://h/db?") + c.query);
    EXPECT_TRUE(c.check(o)) << c.query << "\n" << o.debug();
  }
}

TEST(ConnectOptions, Errors) {
  struct Case {
    const char* url;
    const char* display;
  };
  const Case cases[] = {
      {"mysql://h?sslmode=strict",
       "error with configuration: error with configuration: unknown value \"strict\" for `ssl_mode`"},
      {"mysql://h?sslmode=", "error with configuration: error with configuration: unknown value \"\" for `ssl_mode`"},
      {"mysql://h?ssl-mode=VERIFY%22CA",
       "error with configuration: error with configuration: unknown value \"VERIFY\\\"CA\" for `ssl_mode`"},
      {"mysql://h?statement-cache-capacity=-1", "error with configuration: invalid digit found in string"},
      {"mysql://h?statement-cache-capacity=", "error with configuration: cannot parse integer from empty string"},
      {"mysql://h?statement-cache-capacity=1x", "error with configuration: invalid digit found in string"},
      {"mysql://h?statement-cache-capacity=+1", "error with configuration: invalid digit found in string"},
      {"mysql://h?statement-cache-capacity=99999999999999999999",
       "error with configuration: number too large to fit in target type"},
      {"mysql://h:65536", "error with configuration: invalid port number"},
      {"mysql://h:99999999999999999999", "error with configuration: invalid port number"},
      {"dbhost/app", "error with configuration: relative URL without a base"},
      {"", "error with configuration: relative URL without a base"},
      {"mysql://h:abc", "error with configuration: invalid URL syntax at byte 13"},
      {"mysql://[fe80::1%25eth0]/app", "error with configuration: invalid URL syntax at byte 16"},  // no zone ids
      {"mysql://h/a b", "error with configuration: invalid URL syntax at byte 11"},
      {"mysql://u%FF@h", "error with configuration: invalid utf-8 sequence of 1 bytes from index 1"},
      {"mysql://h/%C3", "error with configuration: incomplete utf-8 byte sequence from index 0"},
      {"mysql://h?charset=a%00b", "error with configuration: the URL's query holds a percent-encoded NUL byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.url), c.display) << c.url;

  // The mode's own error is the source of the outer one.
  auto e = MySqlConnectOptions::from_str("mysql://h?sslmode=strict").error();
  ASSERT_NE(e.source(), nullptr);
  EXPECT_EQ(e.source()->display(), "error with configuration: unknown value \"strict\" for `ssl_mode`");
  // The first failing pair ends the parse.
  EXPECT_EQ(parse_error("mysql://h?statement-cache-capacity=x&sslmode=strict"),
            "error with configuration: invalid digit found in string");
}

TEST(ConnectOptions, PasswordNeverShows) {
  const std::string secret = "s3cr3t-Pw";
  // An error anywhere in a URL that holds the password names the problem only.
  const std::string bad[] = {
      "mysql://u:" + secret + "@h:99999/db",
      "mysql://u:" + secret + "@h/db?sslmode=" + secret,
      "mysql://u:" + secret + "@h/db?statement-cache-capacity=" + secret,
      "mysql://u:" + secret + "%FF@h/db",
      "mysql://u:" + secret + "@h/d b",
      "mysql://u:" + secret + "@@h/db",
      "mysql://u:" + secret + "#x@h/db",
  };
  for (const auto& url : bad) {
    auto r = MySqlConnectOptions::from_str(url);
    ASSERT_FALSE(r.has_value()) << url;
    const std::string shown = r.error().display() + r.error().debug();
    // (sslmode=<secret> quotes the mode value, which is not the password)
    if (url.find("sslmode") == std::string::npos) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
    }
    EXPECT_EQ(shown.find("mysql://"), std::string::npos) << shown;
  }
  const auto o = parse("mysql://u:" + secret + "@h/db");
  EXPECT_EQ(o.password(), secret);
  EXPECT_EQ(o.debug().find(secret), std::string::npos) << o.debug();
  EXPECT_NE(o.debug().find("password: Some(<redacted>)"), std::string::npos) << o.debug();
  EXPECT_EQ(parse("mysql://u@h:1/d?sslmode=disabled").debug(),
            "MySqlConnectOptions { host: \"h\", port: 1, socket: None, username: \"u\", password: None, "
            "database: Some(\"d\"), ssl_mode: Disabled, ssl_ca: None, ssl_client_cert: None, ssl_client_key: None, "
            "statement_cache_capacity: 100, charset: \"utf8mb4\", collation: None, timezone: Some(\"+00:00\"), "
            "concat_pipes_mode: true, allow_cleartext_password: false, engine_substitution_off: true, "
            "send_charset_names: true, log_settings: LogSettings { normal_level: Debug, slow_level: Warn, "
            "slow_threshold: 1000000000ns } }");
}

TEST(ConnectOptions, Setters) {
  auto o = MySqlConnectOptions()
               .host("db")
               .port(1)
               .socket("/s")
               .username("u")
               .password("")
               .database("d")
               .ssl_mode(MySqlSslMode::Disabled)
               .ssl_ca("/ca")
               .ssl_client_cert("/cert")
               .ssl_client_key("/key")
               .statement_cache_capacity(7)
               .charset("latin1")
               .collation("latin1_bin")
               .timezone(std::nullopt);
  EXPECT_EQ(o.host(), "db");
  EXPECT_EQ(o.port(), 1);
  EXPECT_EQ(o.socket(), std::filesystem::path("/s"));
  EXPECT_EQ(o.username(), "u");
  EXPECT_EQ(o.password(), std::optional<std::string>(""));
  EXPECT_EQ(o.database(), "d");
  EXPECT_EQ(o.ssl_mode(), MySqlSslMode::Disabled);
  EXPECT_TRUE(o.ssl_ca()->is_file());
  EXPECT_EQ(o.ssl_client_cert(), CertificateInput::file("/cert"));
  EXPECT_EQ(o.ssl_client_key(), CertificateInput::file("/key"));
  EXPECT_EQ(o.statement_cache_capacity(), 7u);
  EXPECT_EQ(o.charset(), "latin1");
  EXPECT_EQ(o.collation(), "latin1_bin");
  EXPECT_EQ(o.timezone(), std::nullopt);
}

TEST(SslMode, TextsAndOrder) {
  const std::pair<const char*, MySqlSslMode> cases[] = {
      {"disabled", MySqlSslMode::Disabled},   {"PREFERRED", MySqlSslMode::Preferred},
      {"Required", MySqlSslMode::Required},   {"verify_ca", MySqlSslMode::VerifyCa},
      {"VERIFY_IDENTITY", MySqlSslMode::VerifyIdentity},
  };
  for (const auto& [text, mode] : cases) {
    EXPECT_EQ(ssl_mode::from_str(text), mode) << text;
  }
  EXPECT_EQ(ssl_mode::as_str(MySqlSslMode::VerifyIdentity), "verify_identity");
  EXPECT_LT(MySqlSslMode::Disabled, MySqlSslMode::Preferred);
  EXPECT_LT(MySqlSslMode::Required, MySqlSslMode::VerifyCa);
  for (const char* bad : {"verify-ca", "verify_cä", "", " disabled", "\xC4\xB0" "disabled"}) {
    auto r = ssl_mode::from_str(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().is<Error::Configuration>());
  }
  EXPECT_EQ(ssl_mode::from_str("Strict").error().display(),
            "error with configuration: unknown value \"Strict\" for `ssl_mode`");
}
