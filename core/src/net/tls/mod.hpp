#pragma once
// The TLS client's interface as the driver sees it: where certificates and
// keys come from (CertificateInput), the TLS options of one connection
// (TlsConnectParams) and whether TLS support is built in.
//
// Certificate and key material given inline is a secret: nothing here prints
// it. display() and debug() of an inline input show only that it is inline
// and its size; a file input shows as "file: {path}".
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/rt/asio.hpp"

namespace vorn_core::net::tls {

// A certificate list or a private key: PEM text given inline, or the path of
// a PEM file.
class CertificateInput {
 public:
  struct Contents {
    std::vector<std::uint8_t> pem;
    friend bool operator==(const Contents&, const Contents&) = default;
  };
  struct File {
    std::filesystem::path path;
    friend bool operator==(const File&, const File&) = default;
  };
  using Variant = std::variant<Contents, File>;

  CertificateInput(Contents c) : v_(std::move(c)) {}
  CertificateInput(File f) : v_(std::move(f)) {}

  static CertificateInput contents(std::vector<std::uint8_t> pem) { return Contents{std::move(pem)}; }
  static CertificateInput contents(std::string_view pem) {
    return Contents{std::vector<std::uint8_t>(pem.begin(), pem.end())};
  }
  static CertificateInput file(std::filesystem::path path) { return File{std::move(path)}; }

  const Variant& variant() const { return v_; }
  bool is_file() const { return std::holds_alternative<File>(v_); }
  const File* as_file() const { return std::get_if<File>(&v_); }
  const Contents* as_contents() const { return std::get_if<Contents>(&v_); }

  // "file: {path}" (the path's display form), or "inline PEM contents (N
  // bytes)": inline material is never shown.
  std::string display() const;
  // `File("path")`, or `Contents(<N bytes redacted>)`.
  std::string debug() const;

  // The bytes: a copy of the inline contents, or the whole file, read on the
  // runtime's blocking work (fs::read; a runtime must be current).
  [[nodiscard]] rt::Awaitable<std::expected<std::vector<std::uint8_t>, error::IoError>> data() const;
  // The same, read on the calling thread.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, error::IoError> data_blocking() const;

  friend bool operator==(const CertificateInput&, const CertificateInput&) = default;

 private:
  Variant v_;
};

// The TLS options of one connection, borrowed from the connect options for the
// duration of the handshake (the pointers must outlive it).
struct TlsConnectParams {
  // The server name: the certificate is checked against it (a DNS name or an
  // IP address text) and a DNS name is announced to the server (SNI).
  std::string_view server_host;
  // PEM certificates trusted in addition to the system's root store.
  const CertificateInput* extra_root_certs = nullptr;
  // PEM certificate chain and private key presented to the server; given
  // together or not at all.
  const CertificateInput* client_cert_chain = nullptr;
  const CertificateInput* client_private_key = nullptr;
  // Accept any server certificate.
  bool trust_any_certificate = false;
  // Accept a trusted certificate that does not name server_host.
  bool ignore_host_mismatch = false;
};

// TLS support is always built in.
constexpr bool available() { return true; }

// Success while available(); otherwise Error::Tls naming the missing support.
[[nodiscard]] error::Result<void> error_if_unavailable();

}  // namespace vorn_core::net::tls

template <>
struct fmt::formatter<vorn_core::net::tls::CertificateInput> : fmt::formatter<std::string_view> {
  auto format(const vorn_core::net::tls::CertificateInput& c, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(c.display(), ctx);
  }
};
