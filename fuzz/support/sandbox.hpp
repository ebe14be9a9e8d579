#pragma once
// The folder a fuzz target's macro calls may touch. The macros read files
// named by the user (relative to CARGO_MANIFEST_DIR); under the fuzzer those
// names are random, so the targets point CARGO_MANIFEST_DIR at a fresh
// folder holding a small package, and run no macro whose input names a path
// that could leave it.
#include <filesystem>
#include <span>

#include "rust-syntax/src/token.hpp"

namespace vorn_fuzz::support::sandbox {

// Creates the folder once per process (a temporary directory holding
// `migrations/` with a few migration files), makes it CARGO_MANIFEST_DIR and
// clears the variables that would reach a database or write cache files.
// Returns the folder; it is removed when the process exits normally.
const std::filesystem::path& enter();

// False when a string literal anywhere in `streams` (groups included) could
// name a path outside the folder: an absolute path, or one with a `..`
// component, or a value the decoder refuses (then its raw text is judged).
bool confined(std::span<const rust_syntax::token::TokenStream> streams);

}  // namespace vorn_fuzz::support::sandbox
