#pragma once
// Checks on what vorn_expand hands back to the Rust side, which rebuilds the
// tokens with the compiler's own constructors: a buffer it cannot read, or a
// token the compiler refuses, would panic inside the user's build.
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn_fuzz::support::expansion {

// Calls vorn_expand(macro, input) and checks its output buffer: status 0
// with one well-formed stream whose identifiers and literals the compiler
// accepts, or status 1 with a message and nothing after it.
void expand_and_check(std::string_view macro, std::span<const std::uint8_t> input);

}  // namespace vorn_fuzz::support::expansion
