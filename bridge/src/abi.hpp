#pragma once
// The C ABI that the Rust proc-macro crate calls, and the exception-free core
// behind it. Nothing thrown below this point ever reaches Rust: fatal
// conditions, other exceptions and malformed input all come back as an
// output buffer with the fatal status and a message.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/src/entries/table.hpp"

extern "C" {
// Expands the macro `macro` (not NUL-terminated) on the input buffer. Returns
// 0 when *output holds an output buffer (tokens or a fatal message), which the
// caller must release with vorn_free; any other value means no buffer was
// written (only when memory runs out or an output pointer is null).
int vorn_expand(const char* macro, std::size_t macro_len, const std::uint8_t* input,
                std::size_t input_len, std::uint8_t** output, std::size_t* output_len) noexcept;

void vorn_free(std::uint8_t* output, std::size_t output_len) noexcept;
}

namespace vorn_bridge::abi {

using TableFn = std::span<const vorn_macros::Entry> (*)();

// The message of a non-standard exception reaching the bridge.
inline constexpr std::string_view internal_error_message = "internal error in vorn macros";
// The message when memory ran out during a call: "out of memory while
// expanding `NAME`", NAME as the Rust crate forwards it (`expand_query`,
// `derive_from_row`, ...).
std::string out_of_memory_message(std::string_view macro);

// Runs one macro call against the table that `table` returns: decodes the
// input, finds the entry, runs it and encodes its tokens, or encodes the
// fatal condition that stopped it. Returns false only when not even a fatal
// message could be encoded.
bool expand(std::string_view macro, std::span<const std::uint8_t> input, TableFn table,
            std::vector<std::uint8_t>& output) noexcept;

}  // namespace vorn_bridge::abi
