#pragma once
// `common`: what more than one macro needs and none of them owns: the
// compiler's count of a path's components, and the resolution of a path
// written in macro input against the package's manifest directory (the
// migrations, the test attribute's fixtures and the query macro's SQL files
// all go through it).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "rust-syntax/src/error.hpp"
#include "rust-syntax/src/token.hpp"

namespace vorn_macros_core::common {

// The number of components of a path the way the compiler's standard library
// counts them: a leading "/" is one (the root), empty components and "."
// are dropped except for a "." that starts the path ("./a" has two, "a/"
// and "a/." one).
std::size_t component_count(std::string_view path);

// Resolves a path written in macro input (a string, string_view or path all
// convert) against the package's manifest directory. Refuses, as syntax
// errors at `error_span`, the forms that would not build the same way
// elsewhere: absolute paths, and paths without a directory part (which would
// be read as relative to the current source file). Reads CARGO_MANIFEST_DIR
// on every call; does not normalise the result or check that it exists.
[[nodiscard]] std::expected<std::filesystem::path, rust_syntax::error::Error> resolve_path(
    const std::filesystem::path& path, rust_syntax::token::Span error_span);

// The same resolution as text: the native text of resolve_path's result,
// without the components a std::filesystem::path splits its text into (the
// migrate macro works on the text alone).
[[nodiscard]] std::expected<std::string, rust_syntax::error::Error> resolve_path_text(
    std::string_view path, rust_syntax::token::Span error_span);

}  // namespace vorn_macros_core::common
