#include "core/src/net/tls/mod.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/src/ext/utf8.hpp"
#include "core/src/migrate/source.hpp"

namespace vorn_core::net::tls {

std::string CertificateInput::display() const {
  if (const auto* f = as_file()) return "file: " + migrate::source::display_path(f->path);
  return fmt::format("inline PEM contents ({} bytes)", std::get<Contents>(v_).pem.size());
}

std::string CertificateInput::debug() const {
  if (const auto* f = as_file()) return "File(" + ext::utf8::debug_quote(migrate::source::display_path(f->path)) + ")";
  return fmt::format("Contents(<{} bytes redacted>)", std::get<Contents>(v_).pem.size());
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, error::IoError> CertificateInput::data_blocking() const {
  if (const auto* c = as_contents()) return c->pem;
  const auto& path = std::get<File>(v_).path;
  auto fail = [] { return std::unexpected(error::IoError(std::error_code(errno, std::system_category()))); };
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail();
  std::vector<std::uint8_t> out;
  std::uint8_t buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = fail();
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

[[nodiscard]] error::Result<void> error_if_unavailable() {
  if (available()) return {};
  return std::unexpected(error::Error::tls(
      "TLS upgrade required by connect options but Vorn was built without TLS support enabled"));
}

}  // namespace vorn_core::net::tls
