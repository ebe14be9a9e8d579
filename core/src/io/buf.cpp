/*
 * Takes byte strings and texts off the front of a shared buffer. The text readers add a UTF-8
 * check, and they differ in when it runs: get_str_nul checks bytes already consumed, get_str
 * checks before consuming.
 */
#include "core/src/io/buf.hpp"

#include <algorithm>

#include "core/src/io/utf8.hpp"
#include "support/try.hpp"

namespace vorn_core::io::buf {

namespace {

constexpr const char* kModule = "vorn_core::io::buf";

// The caller passes its own line, so the message points at the reader that failed.
Error too_short(int line, std::size_t len, std::size_t remaining) {
  return Error::protocol_at(kModule, line, fmt::format("expected {} bytes, found {}", len, remaining));
}

}  // namespace

[[nodiscard]] std::expected<Bytes, Error> get_bytes_nul(Bytes& buf) {
  const auto bytes = buf.span();
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (nul == bytes.end()) return std::unexpected(VORN_PROTOCOL_ERROR(kModule, "expected NUL in byte sequence"));
  const auto len = static_cast<std::size_t>(nul - bytes.begin());
  // With "ab", NUL, "c" in the buffer, len is 2: the head is "ab", and skipping the NUL leaves
  // "c".
  auto head = TRY(buf.split_to(len));
  (void)buf.advance(1);  // the NUL, known to be there
  return head;
}

[[nodiscard]] std::expected<Bytes, Error> get_bytes(Bytes& buf, std::size_t len) {
  if (len > buf.size()) return std::unexpected(too_short(__LINE__, len, buf.size()));
  return buf.split_to(len);
}

[[nodiscard]] std::expected<std::string, Error> get_str_nul(Bytes& buf) {
  auto bytes = TRY(get_bytes_nul(buf));
  auto text = utf8::validate(bytes.span());
  if (!text) return std::unexpected(VORN_PROTOCOL_ERROR(kModule, "{}", text.error().display()));
  return std::string(*text);
}

[[nodiscard]] std::expected<std::string, Error> get_str(Bytes& buf, std::size_t len) {
  if (len > buf.size()) return std::unexpected(too_short(__LINE__, len, buf.size()));
  auto text = utf8::validate(buf.span().first(len));
  if (!text) return std::unexpected(VORN_PROTOCOL_ERROR(kModule, "{}", text.error().display()));
  // Copied out before the buffer advances, since the validated text is a view of the buffer's
  // bytes.
  std::string out(*text);
  (void)buf.advance(len);
  return out;
}

}  // namespace vorn_core::io::buf
