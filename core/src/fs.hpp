#pragma once
// Whole-file reads for asynchronous code: read(path) runs the operating system's
// read on the runtime's blocking work (rt::spawn_blocking, so it needs a current
// runtime) and yields the bytes or the I/O error, such as "No such file or
// directory (os error 2)".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/rt/awaitable.hpp"

namespace vorn_core::fs {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] std::expected<Bytes, error::IoError> read_blocking(const std::filesystem::path& path);

rt::Awaitable<std::expected<Bytes, error::IoError>> read(std::filesystem::path path);

}  // namespace vorn_core::fs
