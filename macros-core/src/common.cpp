/*
 * Turns a path written in macro input into one under the directory that CARGO_MANIFEST_DIR names,
 * refusing forms that depend on the machine or on the source file. resolve_path only wraps
 * resolve_path_text over the native text, so both apply the same checks in the same order: root,
 * component count, environment.
 */
#include "macros-core/src/common.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/src/ext/utf8.hpp"
#include "core/src/fs.hpp"

namespace vorn_macros_core::common {
std::size_t component_count(std::string_view p) {
  std::size_t count = 0;
  std::size_t i = 0;
  bool first = true;
  if (!p.empty() && p.front() == '/') {
    ++count;  // the root
    i = p.find_first_not_of('/');
    if (i == std::string_view::npos) return count;
    first = false;
  }
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view part = p.substr(i, j - i);
    // "." counts only while first is set: "./a" gives 2, and "/./a" also gives 2 (the root and
    // "a"), as the root has cleared first.
    if (!part.empty() && (part != "." || first)) ++count;
    if (!part.empty() || j < p.size()) first = false;
    // After the last part i is p.size() + 1, which ends the loop; an empty path takes one turn and
    // counts 0.
    i = j + 1;
  }
  return count;
}

[[nodiscard]] std::expected<std::string, rust_syntax::error::Error> resolve_path_text(
    std::string_view text, rust_syntax::token::Span error_span) {
  // A path with a root directory is absolute (no root names here).
  if (text.starts_with('/')) {
    return std::unexpected(
        rust_syntax::error::Error(error_span, "absolute paths will only work on the current machine"));
  }
  // The parent is absent or empty when the path has at most one component.
  if (component_count(text) < 2) {
    // "a/b.sql" counts 2 and passes; "b.sql", "./" and "" do not.
    return std::unexpected(rust_syntax::error::Error(
        error_span, "paths relative to the current file's directory are not currently supported"));
  }
  const char* manifest_dir = std::getenv("CARGO_MANIFEST_DIR");
  // A value that is not UTF-8 gets the same error as an unset one.
  if (manifest_dir == nullptr || !vorn_core::ext::utf8::is_valid(manifest_dir)) {
    return std::unexpected(
        rust_syntax::error::Error(error_span, "CARGO_MANIFEST_DIR is not set; please use Cargo to build"));
  }
  // What path's operator/ makes of a relative path.
  return vorn_core::fs::join_text(manifest_dir, text);
}

[[nodiscard]] std::expected<std::filesystem::path, rust_syntax::error::Error> resolve_path(
    const std::filesystem::path& path, rust_syntax::token::Span error_span) {
  auto text = resolve_path_text(path.native(), error_span);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::filesystem::path(std::move(*text));
}

}  // namespace vorn_macros_core::common
