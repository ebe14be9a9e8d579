/*
 * Counts path components textually and uses that count to decide whether a path from macro input
 * may be joined to the manifest directory. The checks run from the path itself to the environment,
 * so a refused path gives the same error whether or not the variable is set.
 */
#include "macros-core/src/common.hpp"

#include <cstdlib>
#include <string_view>

#include "core/src/ext/utf8.hpp"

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
  // `<=` allows one last pass with an empty part, which adds nothing: "a/" counts "a", then sees
  // "" at i = 2 and stops with 1.
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view part = p.substr(i, j - i);
    if (!part.empty() && (part != "." || first)) ++count;
    // An empty part before a slash also clears `first`, so a later "." is dropped.
    if (!part.empty() || j < p.size()) first = false;
    i = j + 1;
  }
  return count;
}

[[nodiscard]] std::expected<std::filesystem::path, rust_syntax::error::Error> resolve_path(
    const std::filesystem::path& path, rust_syntax::token::Span error_span) {
  const std::string& text = path.native();
  if (path.is_absolute()) {
    return std::unexpected(
        rust_syntax::error::Error(error_span, "absolute paths will only work on the current machine"));
  }
  // The parent is absent or empty when the path has at most one component.
  if (component_count(text) < 2) {
    // "a.sql" counts 1 and is refused here; "./a.sql" counts 2 and passes.
    return std::unexpected(rust_syntax::error::Error(
        error_span, "paths relative to the current file's directory are not currently supported"));
  }
  const char* manifest_dir = std::getenv("CARGO_MANIFEST_DIR");
  if (manifest_dir == nullptr || !vorn_core::ext::utf8::is_valid(manifest_dir)) {
    return std::unexpected(
        rust_syntax::error::Error(error_span, "CARGO_MANIFEST_DIR is not set; please use Cargo to build"));
  }
  return std::filesystem::path(manifest_dir) / path;
}

}  // namespace vorn_macros_core::common
