#pragma once
// The writer of a NUL-terminated text into a growable byte vector.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn_core::io::buf_mut {

// Appends the text's bytes, then one NUL byte.
inline void put_str_nul(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

}  // namespace vorn_core::io::buf_mut
