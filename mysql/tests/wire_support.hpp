#pragma once
// Helpers for the wire codec tests: byte vectors, protocol-error texts, and
// the "every shorter prefix fails" check.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"

namespace wire_test {

using vorn_core::bytes::Bytes;
using vorn_core::error::Error;
using ByteVec = std::vector<std::uint8_t>;

inline Bytes bytes(ByteVec v) { return Bytes(std::move(v)); }

inline ByteVec concat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline ByteVec text(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// The message of a protocol error without its " (module:LINE)" suffix, which
// must name `module`; a diagnostic text when it is something else.
inline std::string protocol_text(const Error& e, const std::string& module) {
  const auto* p = e.get_if<Error::Protocol>();
  if (!p) return "<not a protocol error: " + e.debug() + ">";
  std::smatch m;
  const std::regex suffix("^([\\s\\S]*) \\(" + module + ":[0-9]+\\)$");
  if (!std::regex_match(p->message, m, suffix)) return "<no location suffix: " + p->message + ">";
  return m[1];
}

inline bool is_protocol(const Error& e) { return e.is<Error::Protocol>(); }

// Every proper prefix of `full` shorter than `needed` bytes fails with a
// protocol error (never a crash, never a success).
template <class Decode>
void every_prefix_fails(const ByteVec& full, std::size_t needed, Decode decode) {
  for (std::size_t n = 0; n < needed && n <= full.size(); ++n) {
    auto r = decode(Bytes(ByteVec(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n))));
    ASSERT_FALSE(r.has_value()) << "prefix of " << n << " bytes decoded";
    EXPECT_TRUE(is_protocol(r.error())) << "prefix of " << n << ": " << r.error().debug();
  }
}

}  // namespace wire_test
