#pragma once
// A parsed absolute URL (RFC 3986, parsed by uriparser), as database URLs are
// written: scheme://user:password@host:port/path?key=value&...
//
// Components are kept as written (still percent-encoded); percent_decode and
// query_pairs decode them. A parse error names what is wrong and where, never
// the text itself: a database URL may hold a password.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn_core::url {

class Url {
 public:
  // Fails with a message such as "invalid URL syntax at byte 12",
  // "relative URL without a base" or "invalid port number".
  [[nodiscard]] static std::expected<Url, std::string> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  // The host as written; an IP literal without its brackets. None when the URL
  // has no authority or an empty host.
  const std::optional<std::string>& host() const { return host_; }
  // The port, when one is written.
  std::optional<std::uint16_t> port() const { return port_; }
  // The user name (empty when none is written) and the password (after the
  // first ":" of the user information, when there is one), percent-encoded.
  const std::string& username() const { return username_; }
  const std::optional<std::string>& password() const { return password_; }
  // The path with its slashes, percent-encoded ("" when there is none).
  const std::string& path() const { return path_; }
  // The query without its "?", percent-encoded.
  const std::optional<std::string>& query() const { return query_; }

  // The query's key-value pairs in order, each decoded as
  // application/x-www-form-urlencoded data ("+" is a space; bytes that are not
  // UTF-8 become U+FFFD). A key without "=" has the empty value. Fails on a
  // percent-encoded NUL, which no setting can hold.
  [[nodiscard]] std::expected<std::vector<std::pair<std::string, std::string>>, std::string> query_pairs() const;

 private:
  std::string scheme_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string username_;
  std::optional<std::string> password_;
  std::string path_;
  std::optional<std::string> query_;
};

// Percent escapes decoded ("+" stays a plus; a "%" not followed by two hex
// digits stays as written). The result is bytes, not checked as UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace vorn_core::url
