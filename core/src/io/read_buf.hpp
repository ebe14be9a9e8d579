#pragma once
// ReadBuf: the writable buffer a socket read fills. init_mut(buf) returns a writable byte
// sequence that is fully initialised, so a read may write anywhere in it:
//   growable buffer (std::vector<uint8_t>): zero bytes are appended until the length
//       equals the capacity (no reallocation), then the whole buffer is returned;
//   writable byte slice (std::span<uint8_t>): the slice itself.
#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn_core::io::read_buf {

inline std::span<std::uint8_t> init_mut(std::vector<std::uint8_t>& buf) {
  buf.resize(buf.capacity());
  return buf;
}

inline std::span<std::uint8_t> init_mut(std::span<std::uint8_t> slice) { return slice; }

template <class B>
concept ReadBuf = requires(B& b) {
  { init_mut(b) } -> std::same_as<std::span<std::uint8_t>>;
};

}  // namespace vorn_core::io::read_buf
