// PEM text as users give it for certificate and key files (or inline), and
// host names as the TLS options carry them. Properties: no crash; a failure
// has a message; a key's failure never repeats the key text it was given;
// an accepted server name is a piece of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/net/tls/tls_client.hpp"
#include "fuzz/support/check.hpp"

namespace {

namespace tls_client = vorn_core::net::tls::tls_client;

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// The input's lines of 16 or more base64 characters: the key material a
// message must never show.
std::vector<std::string_view> base64_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool all = line.size() >= 16;
    for (char c : line) all = all && is_base64_char(c);
    if (all) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::uint8_t> bytes(data, data + size);

  auto certs = tls_client::certs_from_pem(bytes);
  if (certs) {
    std::size_t sections = 0;
    for (auto at = text.find("-----BEGIN"); at != std::string_view::npos; at = text.find("-----BEGIN", at + 1)) {
      ++sections;
    }
    VORN_FUZZ_CHECK(certs->size() <= sections, "{} certificates from {} sections", certs->size(), sections);
  } else {
    VORN_FUZZ_CHECK(!certs.error().display().empty(), "a certificate error without a message");
  }

  auto key = tls_client::private_key_from_pem(bytes);
  if (!key) {
    const std::string shown = key.error().display() + "\n" + key.error().debug();
    VORN_FUZZ_CHECK(key.error().is<vorn_core::error::Error::Configuration>(), "a key error of another kind: {}",
                    shown);
    for (std::string_view line : base64_lines(text)) {
      VORN_FUZZ_CHECK(shown.find(line) == std::string::npos, "a key error shows the key text: {}", shown);
    }
  }

  auto name = tls_client::server_name(text);
  if (name) {
    VORN_FUZZ_CHECK(!name->text.empty() && text.find(name->text) != std::string_view::npos,
                    "server name {} is not a piece of the host", name->text);
  }
  return 0;
}
