// The buffered socket reading what a server sends. Input: byte 0 picks how the
// stream is cut into socket reads (chunk sizes cycle through 1 + (byte0 >> 4)
// .. 16 << (byte0 & 15) bytes), the rest is the stream. The reader takes
// frames of a 3-byte little-endian length (masked to 18 bits) and a sequence
// byte, then the payload, alternating read(4)+read(len) with one try_read
// rule, until the stream fails. Properties: the frames are the stream's bytes
// in order with nothing lost or duplicated; the only failure is the
// end-of-stream error naming the wanted and the held byte counts, and it
// comes exactly when the stream ran out inside a frame; and a frame kept
// alive while the next ones are read keeps its bytes (the buffer it is a view
// of is not written again while it lives).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/io/error.hpp"
#include "core/src/net/socket/buffered.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/mod.hpp"
#include "fuzz/support/check.hpp"

namespace {

using vorn_core::bytes::Bytes;
using vorn_core::net::socket::IoResult;
using vorn_core::net::socket::buffered::BufferedSocket;
using vorn_core::net::socket::buffered::Framing;
using vorn_core::net::socket::buffered::NeedBytes;
using vorn_core::net::socket::buffered::ReadBuffer;
using vorn_core::rt::Awaitable;

// Delivers the stream in chunks of varying size, then the end of the stream.
struct ChunkedSocket final : vorn_core::net::socket::Socket {
  std::span<const std::uint8_t> rest;
  std::size_t min_chunk = 1, max_chunk = 1, next = 1;

  Awaitable<IoResult<std::size_t>> read_some(std::span<std::uint8_t> into) override {
    std::size_t n = std::min({into.size(), rest.size(), next});
    std::memcpy(into.data(), rest.data(), n);
    rest = rest.subspan(n);
    next = next >= max_chunk ? min_chunk : next * 2 + 1;
    co_return n;
  }
  Awaitable<IoResult<std::size_t>> write_some(std::span<const std::uint8_t> bytes) override {
    co_return bytes.size();
  }
  Awaitable<IoResult<void>> shutdown() override { co_return IoResult<void>{}; }
};

std::size_t frame_len(const std::uint8_t* h) { return (h[0] | h[1] << 8 | h[2] << 16) & 0x3FFFF; }

vorn_core::error::Result<Framing<Bytes>> whole_frame(ReadBuffer& buf) {
  auto got = buf.received();
  if (got.size() < 4) return NeedBytes{4};
  std::size_t total = 4 + frame_len(got.data());
  if (got.size() < total) return NeedBytes{total};
  buf.discard(4);
  return buf.take(total - 4);
}

struct Outcome {
  std::vector<std::uint8_t> seen;  // headers and payloads, as read
  std::string error;
};

// The payload before the current one, kept alive across the next reads: the
// buffer it is a view of must not be written again while it lives.
struct Held {
  Bytes frame;
  std::vector<std::uint8_t> copy;

  void check_and_replace(const Bytes& next) {
    VORN_FUZZ_CHECK(frame.to_vector() == copy, "a frame still held changed under a later read");
    frame = next;
    copy = next.to_vector();
  }
};

Awaitable<Outcome> read_all(BufferedSocket<ChunkedSocket>& s) {
  Outcome out;
  Held held;
  for (int i = 0;; ++i) {
    if (i % 2 == 0) {
      auto header = co_await s.read(4);
      if (!header) {
        out.error = header.error().display();
        co_return out;
      }
      out.seen.insert(out.seen.end(), header->data(), header->data() + 4);
      auto payload = co_await s.read(frame_len(header->data()));
      if (!payload) {
        out.error = payload.error().display();
        co_return out;
      }
      out.seen.insert(out.seen.end(), payload->data(), payload->data() + payload->size());
      held.check_and_replace(*payload);
    } else {
      auto frame = co_await s.try_read(whole_frame);
      if (!frame) {
        out.error = frame.error().display();
        co_return out;
      }
      // The rule dropped the header; put back what it was.
      std::size_t len = frame->size();
      out.seen.push_back(static_cast<std::uint8_t>(len));
      out.seen.push_back(static_cast<std::uint8_t>(len >> 8));
      out.seen.push_back(static_cast<std::uint8_t>(len >> 16));
      out.seen.push_back(0);
      out.seen.insert(out.seen.end(), frame->data(), frame->data() + len);
      held.check_and_replace(*frame);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ChunkedSocket socket;
  socket.min_chunk = 1 + (data[0] >> 4);
  socket.max_chunk = std::size_t{16} << (data[0] & 15);
  socket.next = socket.min_chunk;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  socket.rest = stream;
  BufferedSocket<ChunkedSocket> buffered(std::move(socket));
  vorn_core::rt::Runtime rt;
  Outcome out = rt.block_on(read_all(buffered));

  // Re-frame the input by hand: where must the reading stop, and why?
  std::size_t at = 0;
  std::size_t wanted = 0, have = 0;
  std::vector<std::uint8_t> expected;
  for (int i = 0;; ++i) {
    if (stream.size() - at < 4) {
      wanted = 4, have = stream.size() - at;
      break;
    }
    std::size_t len = frame_len(stream.data() + at);
    if (i % 2 == 0) {
      expected.insert(expected.end(), stream.begin() + at, stream.begin() + at + 4);
      at += 4;
      if (stream.size() - at < len) {
        wanted = len, have = stream.size() - at;
        break;
      }
    } else {
      if (stream.size() - at < 4 + len) {
        wanted = 4 + len, have = stream.size() - at;
        break;
      }
      // The rule reads the length back masked; the sequence byte is not kept.
      expected.push_back(static_cast<std::uint8_t>(len));
      expected.push_back(static_cast<std::uint8_t>(len >> 8));
      expected.push_back(static_cast<std::uint8_t>(len >> 16));
      expected.push_back(0);
      at += 4;
    }
    expected.insert(expected.end(), stream.begin() + at, stream.begin() + at + len);
    at += len;
  }
  VORN_FUZZ_CHECK(out.seen == expected, "frames differ from the stream ({} bytes read, {} expected)", out.seen.size(),
                  expected.size());
  const std::string eof = fmt::format(
      "error communicating with database: expected to read {} bytes, got {} bytes at EOF", wanted, have);
  VORN_FUZZ_CHECK(out.error == eof, "wrong failure: {}\n  expected: {}", out.error, eof);
  return 0;
}
