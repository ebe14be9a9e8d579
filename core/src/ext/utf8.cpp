#include "core/src/ext/utf8.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace vorn_core::ext::utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when it is
// ill-formed; in that case `bad` is the length of the maximal ill-formed
// subpart (at least 1) that a lossy decoder replaces by one U+FFFD.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const std::uint8_t l = k == 1 ? lo : 0x80;
    const std::uint8_t h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      bad = k;
      return 0;
    }
  }
  return len;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) {
      out += replacement;
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string debug_quote(std::string_view text) {
  const std::string valid = is_valid(text) ? std::string(text) : lossy(text);
  std::string out = "\"";
  std::size_t i = 0;
  while (i < valid.size()) {
    std::size_t bad = 0;
    std::size_t n = sequence_at(valid, i, bad);
    if (n == 0) n = 1;  // cannot happen after lossy decoding; stay bounded anyway
    const auto b0 = static_cast<std::uint8_t>(valid[i]);
    std::uint32_t cp = b0;
    if (n == 2) {
      cp = ((b0 & 0x1Fu) << 6) | (static_cast<std::uint8_t>(valid[i + 1]) & 0x3Fu);
    }
    if (n == 1) {
      switch (b0) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
          if (b0 < 0x20 || b0 == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", b0);
          } else {
            out.push_back(static_cast<char>(b0));
          }
      }
    } else if (n == 2 && cp >= 0x80 && cp <= 0x9F) {
      // C1 control characters.
      out += fmt::format("\\u{{{:x}}}", cp);
    } else {
      out.append(valid, i, n);
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace vorn_core::ext::utf8
