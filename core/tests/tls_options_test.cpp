// CertificateInput and the TLS options: inline material is never shown.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/src/net/tls/mod.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

using vorn_core::net::tls::CertificateInput;
using vorn_core::net::tls::TlsConnectParams;

constexpr std::string_view kSecretKey =
    "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIHsecretkeymaterialhere0123456789abcd\n-----END PRIVATE KEY-----\n";

TEST(CertificateInput, FileFormsShowThePath) {
  const auto f = CertificateInput::file("/etc/ssl/client key.pem");
  EXPECT_EQ(f.display(), "file: /etc/ssl/client key.pem");
  EXPECT_EQ(fmt::format("{}", f), "file: /etc/ssl/client key.pem");
  EXPECT_EQ(f.debug(), R"(File("/etc/ssl/client key.pem"))");
}

TEST(CertificateInput, InlineContentsAreNeverShown) {
  const auto c = CertificateInput::contents(kSecretKey);
  for (const std::string& shown : {c.display(), c.debug(), fmt::format("{}", c)}) {
    EXPECT_EQ(shown.find("PRIVATE"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("secretkeymaterial"), std::string::npos) << shown;
  }
  EXPECT_EQ(c.display(), fmt::format("inline PEM contents ({} bytes)", kSecretKey.size()));
  EXPECT_EQ(c.debug(), fmt::format("Contents(<{} bytes redacted>)", kSecretKey.size()));
}

TEST(CertificateInput, DataCopiesContentsOrReadsTheWholeFile) {
  vorn_support::testing::TempDir dir;
  const auto path = dir.file("ca.pem", std::string(20000, 'x'));
  auto from_file = CertificateInput::file(path).data_blocking();
  ASSERT_TRUE(from_file.has_value());
  EXPECT_EQ(from_file->size(), 20000u);

  auto inline_data = CertificateInput::contents("abc").data_blocking();
  ASSERT_TRUE(inline_data.has_value());
  EXPECT_EQ(std::string(inline_data->begin(), inline_data->end()), "abc");

  auto missing = CertificateInput::file(dir.path() / "missing.pem").data_blocking();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
  auto directory = CertificateInput::file(dir.path()).data_blocking();
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().code(), std::errc::is_a_directory);
}

TEST(TlsOptions, AlwaysAvailable) {
  EXPECT_TRUE(vorn_core::net::tls::available());
  EXPECT_TRUE(vorn_core::net::tls::error_if_unavailable().has_value());
  TlsConnectParams p{.server_host = "db.example"};
  EXPECT_EQ(p.extra_root_certs, nullptr);
  EXPECT_FALSE(p.trust_any_certificate);
}

}  // namespace
