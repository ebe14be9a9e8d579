#pragma once
// Helpers shared by the macros.
#include <expected>
#include <filesystem>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::common {

// Resolves a path written in macro input (a string, string_view or path all
// convert) against the package's manifest directory. Refuses, as syntax
// errors at `error_span`, the forms that would not build the same way
// elsewhere: absolute paths, and paths without a directory part (which would
// be read as relative to the current source file). Reads CARGO_MANIFEST_DIR
// on every call; does not normalise the result or check that it exists.
[[nodiscard]] std::expected<std::filesystem::path, rust_syntax::error::Error> resolve_path(
    const std::filesystem::path& path, rust_syntax::token::Span error_span);

}  // namespace vorn_macros_core::common
