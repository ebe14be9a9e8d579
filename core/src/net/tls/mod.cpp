#include "core/src/net/tls/mod.hpp"

#include <fmt/format.h>

#include "core/src/ext/utf8.hpp"
#include "core/src/fs.hpp"
#include "core/src/io/error.hpp"
#include "core/src/migrate/source.hpp"

namespace vorn_core::net::tls {

// A null as_file() means the variant holds Contents, so the std::get below finds its alternative.
std::string CertificateInput::display() const {
  if (const auto* f = as_file()) return "file: " + migrate::source::display_path(f->path);
  return fmt::format("inline PEM contents ({} bytes)", std::get<Contents>(v_).pem.size());
}

std::string CertificateInput::debug() const {
  if (const auto* f = as_file()) return "File(" + ext::utf8::debug_quote(migrate::source::display_path(f->path)) + ")";
  return fmt::format("Contents(<{} bytes redacted>)", std::get<Contents>(v_).pem.size());
}

namespace {

// The I/O errors of a certificate file reach the user without its path; a
// FIFO or a device in its place is named, since the path is all that shows
// what is wrong.
std::expected<std::vector<std::uint8_t>, error::IoError> naming_refused(
    std::expected<std::vector<std::uint8_t>, error::IoError> read, const std::filesystem::path& path) {
  if (read || read.error().code() != io::error::ErrorKind::NotRegularFile) return read;
  return std::unexpected(error::IoError::with_message(
      read.error().code(), read.error().display() + ": " + migrate::source::display_path(path)));
}

}  // namespace

[[nodiscard]] std::expected<std::vector<std::uint8_t>, error::IoError> CertificateInput::data_blocking() const {
  if (const auto* c = as_contents()) return c->pem;
  const std::filesystem::path& path = std::get<File>(v_).path;
  return naming_refused(fs::read_blocking(path), path);
}

rt::Awaitable<std::expected<std::vector<std::uint8_t>, error::IoError>> CertificateInput::data() const {
  if (const auto* c = as_contents()) co_return c->pem;
  const std::filesystem::path& path = std::get<File>(v_).path;
  // Made before it is awaited: the path's copy is a temporary (the g++ 12
  // rule in support/co_try.hpp).
  auto read = fs::read(path);
  auto bytes = co_await std::move(read);
  co_return naming_refused(std::move(bytes), path);
}

// The outcome depends on available() alone, a constant true, so the call succeeds whatever the
// connect options ask for.
error::Result<void> error_if_unavailable() {
  if (available()) return {};
  return std::unexpected(error::Error::tls(
      "TLS upgrade required by connect options but Vorn was built without TLS support enabled"));
}

}  // namespace vorn_core::net::tls
