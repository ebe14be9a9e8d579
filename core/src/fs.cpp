/*
 * Reads a whole file into memory, either on the calling thread or as a blocking task that a
 * coroutine awaits. The asynchronous form only wraps the blocking one, so both give the same bytes
 * and errors.
 */
#include "core/src/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/src/rt/mod.hpp"

namespace vorn_core::fs {

namespace {

error::IoError last_os_error() { return error::IoError(std::error_code(errno, std::system_category())); }

}  // namespace

std::expected<Bytes, error::IoError> read_blocking(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_os_error());
  Bytes out;
  struct stat st {};
  // The size is only a hint for reserving: the loop below reads until end of file, whatever fstat
  // reported.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[16384];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close(), which may overwrite errno.
      auto e = last_os_error();
      ::close(fd);
      return std::unexpected(std::move(e));
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return out;
}

rt::Awaitable<std::expected<Bytes, error::IoError>> read(std::filesystem::path path) {
  // Named, not temporaries of the co_await expression: g++ 12 mishandles
  // temporaries with destructors there.
  auto work = [path = std::move(path)] { return read_blocking(path); };
  auto handle = rt::spawn_blocking(std::move(work));
  co_return co_await std::move(handle);
}

}  // namespace vorn_core::fs
