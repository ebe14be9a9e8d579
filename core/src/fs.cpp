#include "core/src/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/src/io/error.hpp"
#include "core/src/rt/mod.hpp"

namespace vorn_core::fs {

std::string join_text(std::string_view dir, std::string_view name) {
  std::string text;
  text.reserve(dir.size() + 1 + name.size());
  text += dir;
  if (!dir.empty() && dir.back() != '/') text += '/';
  text += name;
  return text;
}

namespace {

error::IoError os_error(int code) { return error::IoError(std::error_code(code, std::system_category())); }

// Why a file of this mode is not read; nothing for a regular file, and
// nothing for a directory, whose read fails with the system's own error.
std::optional<error::IoError> refusal(mode_t mode) {
  std::string_view kind;
  if (S_ISREG(mode) || S_ISDIR(mode)) return std::nullopt;
  if (S_ISFIFO(mode)) {
    kind = "a FIFO";
  } else if (S_ISCHR(mode)) {
    kind = "a character device";
  } else if (S_ISBLK(mode)) {
    kind = "a block device";
  } else if (S_ISSOCK(mode)) {
    kind = "a socket";
  } else {
    kind = "an unknown kind of file";
  }
  return error::IoError::with_message(make_error_code(io::error::ErrorKind::NotRegularFile),
                                      "not a regular file (" + std::string(kind) + ")");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// One read(2) of `fd` appended to `out`, with room for `room` bytes in all
// (more than out.size()); the read's result. A text's room is not cleared
// first (the read fills it, and what it does not fill is cut off again).
// The read asks for `room` less what is there, not for the size the
// operation is handed: g++ 12's library hands it the capacity it grew to,
// which can be more, and a read that brought the text past `room` would
// have made the next one's count wrap around.
ssize_t read_more(int fd, std::string& out, std::size_t room) {
  const std::size_t old = out.size();
  ssize_t n = 0;
  out.resize_and_overwrite(room, [&](char* p, std::size_t) {
    n = ::read(fd, p + old, room - old);
    return old + static_cast<std::size_t>(n > 0 ? n : 0);
  });
  return n;
}

ssize_t read_more(int fd, Bytes& out, std::size_t room) {
  const std::size_t old = out.size();
  out.resize(room);
  const ssize_t n = ::read(fd, out.data() + old, room - old);
  out.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
  return n;
}

// Opens `path` (relative to `dir_fd`, or absolute) and reads it whole; what
// it is was looked at before.
template <class Buffer>
std::expected<Buffer, error::IoError> open_and_read(int dir_fd, const char* path) {
  struct stat st {};
  int raw;
  do {
    // O_NONBLOCK: should the path have become a FIFO since, the open returns
    // at once instead of waiting for a writer (a regular file reads the same
    // either way); O_NOCTTY: a terminal put there never becomes ours.
    raw = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return std::unexpected(os_error(errno));
  const Descriptor fd(raw);
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
  if (auto refused = refusal(st.st_mode)) return std::unexpected(std::move(*refused));

  // Read straight into the buffer. A regular file is asked for one byte more
  // than fstat said it holds: a read that returns fewer bytes than asked,
  // having brought the total to that size, has met the end, so no further
  // read is made only to see end of file. Anything else (a file that grew,
  // a size the filesystem does not give, short reads) reads on until a read
  // returns nothing, as always.
  const std::size_t reported = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  constexpr std::size_t chunk = 16384;
  Buffer out;
  std::size_t room = reported > 0 ? reported + 1 : chunk;
  for (;;) {
    if (out.size() == room) room += chunk;
    const std::size_t asked = room - out.size();
    const ssize_t n = read_more(fd.get(), out, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) < asked && out.size() == reported) break;
  }
  return out;
}

template <class Buffer>
std::expected<Buffer, error::IoError> read_whole(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(os_error(EINVAL));
  // Looked at before opening: opening a device may do something of its own,
  // and opening a socket fails with a text that does not say why. When this
  // fails, the open reports the reason.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (auto refused = refusal(st.st_mode)) return std::unexpected(std::move(*refused));
  }
  return open_and_read<Buffer>(AT_FDCWD, path.c_str());
}

}  // namespace

std::expected<Bytes, error::IoError> read_blocking(const std::filesystem::path& path) {
  return read_whole<Bytes>(path.native());
}

std::expected<std::string, error::IoError> read_to_string_blocking(const std::filesystem::path& path) {
  return read_whole<std::string>(path.native());
}

std::expected<std::string, error::IoError> read_path_to_string_blocking(const std::string& path) {
  return read_whole<std::string>(path);
}

std::expected<std::string, error::IoError> read_known_regular_to_string_blocking(int dir_fd,
                                                                                const char* path) {
  return open_and_read<std::string>(dir_fd, path);
}

rt::Awaitable<std::expected<Bytes, error::IoError>> read(std::filesystem::path path) {
  // Named, not temporaries of the co_await expression (the g++ 12 rule in
  // support/co_try.hpp).
  auto work = [path = std::move(path)] { return read_blocking(path); };
  auto handle = rt::spawn_blocking(std::move(work));
  co_return co_await std::move(handle);
}

}  // namespace vorn_core::fs
