#pragma once
// Whole-file reads, the one way the library reads a file a user names (query
// files, cache files, `.env`, migrations, certificate and key files).
//
// Only a regular file is read (symbolic links followed). A FIFO would block
// the compiler in open() or read() until a writer comes, and a device such as
// /dev/zero never ends, so any other kind of file is refused before it is
// opened (and again, on the opened descriptor, in case the path changed in
// between): the error of kind io::error::ErrorKind::NotRegularFile whose
// display names the kind, "not a regular file (a FIFO)". The open never
// blocks (O_NONBLOCK). A directory gives the operating system's error, "Is a
// directory (os error 21)", as reading one always did; a path holding a NUL
// byte, which the system would read only up to the NUL, "Invalid argument
// (os error 22)"; every other failure is the operating system's error, such
// as "No such file or directory (os error 2)". Callers add the path.
//
// read(path) runs the read on the runtime's blocking work (rt::spawn_blocking,
// so it needs a current runtime).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/rt/awaitable.hpp"

namespace vorn_core::fs {

using Bytes = std::vector<std::uint8_t>;

// The text of `dir / name` for a relative `name`: a separator between them
// unless `dir` is empty or ends with one (what fs::path's `/` writes, without
// splitting the path into its components, which callers of this never need).
std::string join_text(std::string_view dir, std::string_view name);

[[nodiscard]] std::expected<Bytes, error::IoError> read_blocking(const std::filesystem::path& path);

// The same bytes in a string (as they are: UTF-8 is the caller's to check).
[[nodiscard]] std::expected<std::string, error::IoError> read_to_string_blocking(const std::filesystem::path& path);

// The same of a path given as its text (no fs::path made of it).
[[nodiscard]] std::expected<std::string, error::IoError> read_path_to_string_blocking(const std::string& path);

// read_to_string_blocking of `path` (relative to the open directory `dir_fd`,
// or to the working directory for AT_FDCWD), which a look just before found
// to be a regular file (a directory listing's entry kind, a `stat`): that was
// the look before opening, so only the opened descriptor is looked at. A
// listed entry opened relative to its directory is not walked again.
[[nodiscard]] std::expected<std::string, error::IoError> read_known_regular_to_string_blocking(
    int dir_fd, const char* path);

rt::Awaitable<std::expected<Bytes, error::IoError>> read(std::filesystem::path path);

}  // namespace vorn_core::fs
