#pragma once
// A socket that plays a script: each read delivers the next chunk (an empty
// chunk is the end of the stream, an error code a failed read); writes take at
// most `write_limit` bytes each and are recorded. Counts every call, so tests
// can tell whether the socket was touched at all.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/src/net/socket/mod.hpp"

namespace vorn_test {

using vorn_core::net::socket::IoResult;
using vorn_core::rt::Awaitable;

struct ScriptedSocket final : vorn_core::net::socket::Socket {
  using Step = std::variant<std::vector<std::uint8_t>, std::error_code>;
  std::deque<Step> reads;
  std::size_t write_limit = SIZE_MAX;
  std::error_code write_error;  // set: every write fails with it
  std::vector<std::uint8_t> written;
  int read_calls = 0, write_calls = 0, flush_calls = 0;

  static std::vector<std::uint8_t> chunk(std::string_view s) { return {s.begin(), s.end()}; }
  ScriptedSocket& then(std::string_view s) { reads.emplace_back(chunk(s)); return *this; }
  ScriptedSocket& then(std::vector<std::uint8_t> v) { reads.emplace_back(std::move(v)); return *this; }
  ScriptedSocket& then_eof() { reads.emplace_back(std::vector<std::uint8_t>{}); return *this; }
  ScriptedSocket& then_error(std::errc e) { reads.emplace_back(std::make_error_code(e)); return *this; }

  Awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) override {
    ++read_calls;
    if (reads.empty()) co_return std::size_t{0};
    Step& step = reads.front();
    if (auto* ec = std::get_if<std::error_code>(&step)) {
      auto e = *ec;
      reads.pop_front();
      co_return std::unexpected(vorn_core::error::IoError(e));
    }
    auto& data = std::get<0>(step);
    if (data.empty()) {
      reads.pop_front();
      co_return std::size_t{0};
    }
    std::size_t n = std::min(into.size(), data.size());
    std::memcpy(into.data(), data.data(), n);
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    if (data.empty()) reads.pop_front();
    co_return n;
  }
  Awaitable<IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) override {
    ++write_calls;
    if (write_error) co_return std::unexpected(vorn_core::error::IoError(write_error));
    std::size_t n = std::min(bytes.size(), write_limit);
    written.insert(written.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    co_return n;
  }
  Awaitable<IoResult<void>> flush_pending() override {
    ++flush_calls;
    co_return IoResult<void>{};
  }
  Awaitable<IoResult<void>> shutdown() override { co_return IoResult<void>{}; }
};

}  // namespace vorn_test
