#pragma once
// (`ext/`: small extensions of the standard library that the runtime needs
// and the standard does not give: here, UTF-8 helpers for the operating system's text.)
// UTF-8 helpers for text that comes from the operating system (file names,
// file contents): validation, lossy decoding and the quoted debug form used
// in messages.
#include <string>
#include <string_view>

namespace vorn_core::ext::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence).
bool is_valid(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart (the usual lossy decoding).
std::string lossy(std::string_view bytes);

// The text in double quotes with `"`, `\`, tab, carriage return, line feed
// and NUL escaped by a backslash and every other control character (and
// bidirectional text-flow control) written as \u{hex}. Ill-formed input is decoded lossily first.
std::string debug_quote(std::string_view text);

}  // namespace vorn_core::ext::utf8
