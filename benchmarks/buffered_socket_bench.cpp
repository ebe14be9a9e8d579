// Frames read through the buffered socket over a Unix-domain socket pair, next
// to plain read(2) loops over the same pair and the same bytes:
//   Plain/bulk      read(fd, 8 KiB) until every byte is in: the transport's ceiling
//   Plain/framed    read(2) per header and per payload, as a reader without a buffer
//   Buffered        BufferedSocket::read(4) for the header, then read(len)
//   BufferedRule    BufferedSocket::try_read with one rule taking header and payload
//   BufferedPolled  the same rule through poll_read, awaiting try_read only when
//                   a frame is not all in the buffer
//   BufferedInPlace as BufferedPolled, the rule reading each frame where it lies
//                   instead of handing it out as a Bytes
// Streams: 100,000 frames of 60 bytes, and 100 frames of 1 MiB, each with a
// 4-byte little-endian length header. A writer thread sends the stream in
// 64 KiB writes while the reader reads; the throughput is of the whole stream.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/generic/stream_protocol.hpp>

#include "core/src/net/socket/buffered.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/mod.hpp"

namespace {

using vorn_core::net::socket::StreamSocket;
using vorn_core::net::socket::buffered::BufferedSocket;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;

std::vector<std::uint8_t> make_stream(std::size_t frames, std::size_t payload) {
  std::vector<std::uint8_t> out;
  out.reserve(frames * (payload + 4));
  for (std::size_t i = 0; i < frames; ++i) {
    const auto len = static_cast<std::uint32_t>(payload);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(len >> (8 * b)));
    for (std::size_t j = 0; j < payload; ++j) out.push_back(static_cast<std::uint8_t>(i + j));
  }
  return out;
}

struct Pair {
  int reader = -1, writer = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    reader = fds[0];
    writer = fds[1];
  }
  ~Pair() {
    if (reader >= 0) ::close(reader);
    if (writer >= 0) ::close(writer);
  }
};

std::thread send_all(int fd, const std::vector<std::uint8_t>& data) {
  return std::thread([fd, &data] {
    std::size_t at = 0;
    while (at < data.size()) {
      ssize_t n = ::write(fd, data.data() + at, std::min<std::size_t>(65536, data.size() - at));
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
}

bool read_exact(int fd, std::uint8_t* into, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, into + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

const std::vector<std::uint8_t>& stream_for(int large) {
  static const std::vector<std::uint8_t> small = make_stream(100000, 60);
  static const std::vector<std::uint8_t> big = make_stream(100, 1 << 20);
  return large ? big : small;
}

void BM_PlainBulk(benchmark::State& state) {
  const auto& data = stream_for(static_cast<int>(state.range(0)));
  Pair pair;
  std::vector<std::uint8_t> buf(8192);
  for (auto _ : state) {
    auto writer = send_all(pair.writer, data);
    std::size_t total = 0;
    while (total < data.size()) {
      ssize_t n = ::read(pair.reader, buf.data(), buf.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    writer.join();
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_PlainFramed(benchmark::State& state) {
  const auto& data = stream_for(static_cast<int>(state.range(0)));
  Pair pair;
  std::vector<std::uint8_t> payload;
  for (auto _ : state) {
    auto writer = send_all(pair.writer, data);
    std::size_t total = 0;
    while (total < data.size()) {
      std::uint8_t header[4];
      if (!read_exact(pair.reader, header, 4)) break;
      std::uint32_t len = header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t(header[3]) << 24;
      payload.resize(len);
      if (!read_exact(pair.reader, payload.data(), len)) break;
      total += 4 + len;
    }
    writer.join();
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

Awaitable<std::size_t> read_frames(BufferedSocket<StreamSocket>& s, std::size_t expected) {
  std::size_t total = 0;
  while (total < expected) {
    auto header = co_await s.read(4);
    if (!header) break;
    const std::uint8_t* h = header->data();
    std::uint32_t len = h[0] | h[1] << 8 | h[2] << 16 | std::uint32_t(h[3]) << 24;
    auto frame = co_await s.read(len);
    if (!frame) break;
    benchmark::DoNotOptimize(frame->data());
    total += 4 + len;
  }
  co_return total;
}

using vorn_core::net::socket::buffered::Framing;
using vorn_core::net::socket::buffered::NeedBytes;
using vorn_core::net::socket::buffered::ReadBuffer;

inline vorn_core::error::Result<Framing<vorn_core::bytes::Bytes>> whole_frame(ReadBuffer& buf) {
  auto got = buf.received();
  if (got.size() < 4) return NeedBytes{4};
  std::uint32_t len = got[0] | got[1] << 8 | got[2] << 16 | std::uint32_t(got[3]) << 24;
  if (got.size() < 4 + std::size_t{len}) return NeedBytes{4 + std::size_t{len}};
  buf.discard(4);
  return buf.take(len);
}

// A frame handed out as a shared Bytes, or only its length when the rule read
// it where it lies.
std::size_t payload_len(const vorn_core::bytes::Bytes& frame) {
  benchmark::DoNotOptimize(frame.data());
  return frame.size();
}
std::size_t payload_len(std::size_t len) { return len; }

// As read_frames_rule, trying the rule on what is buffered first and awaiting
// only when a frame is not all there: what a packet reader does.
template <class Rule>
Awaitable<std::size_t> read_frames_polled(BufferedSocket<StreamSocket>& s, std::size_t expected, Rule rule) {
  std::size_t total = 0;
  while (total < expected) {
    auto polled = s.poll_read(rule);
    if (!polled) break;
    if (auto* ready = std::get_if<0>(&*polled)) {
      total += 4 + payload_len(*ready);
      continue;
    }
    auto waited = co_await s.try_read(rule);
    if (!waited) break;
    total += 4 + payload_len(*waited);
  }
  co_return total;
}

// A rule that reads each frame where it lies (here: its last byte) instead of
// handing it out as a shared Bytes, as a decoder of small packets can: no
// reference count per frame.
vorn_core::error::Result<Framing<std::size_t>> frame_in_place(ReadBuffer& buf) {
  auto got = buf.received();
  if (got.size() < 4) return NeedBytes{4};
  std::uint32_t len = got[0] | got[1] << 8 | got[2] << 16 | std::uint32_t(got[3]) << 24;
  if (got.size() < 4 + std::size_t{len}) return NeedBytes{4 + std::size_t{len}};
  benchmark::DoNotOptimize(got[3 + len]);
  buf.discard(4 + len);
  return std::size_t{len};
}

Awaitable<std::size_t> read_frames_rule(BufferedSocket<StreamSocket>& s, std::size_t expected) {
  std::size_t total = 0;
  while (total < expected) {
    auto frame = co_await s.try_read(whole_frame);
    if (!frame) break;
    benchmark::DoNotOptimize(frame->data());
    total += 4 + frame->size();
  }
  co_return total;
}

enum class Reader { Await, Rule, Polled, InPlace };

template <Reader R>
void BM_Buffered(benchmark::State& state) {
  const auto& data = stream_for(static_cast<int>(state.range(0)));
  Pair pair;
  Runtime rt;
  StreamSocket::Inner inner(rt.context(), asio::generic::stream_protocol(AF_UNIX, 0), pair.reader);
  pair.reader = -1;  // the socket owns it now
  BufferedSocket<StreamSocket> s{StreamSocket(std::move(inner))};
  for (auto _ : state) {
    auto writer = send_all(pair.writer, data);
    // The polled rules are lambdas, as a reader would write them, so they can be inlined.
    std::size_t total = 0;
    if constexpr (R == Reader::Await) {
      total = rt.block_on(read_frames(s, data.size()));
    } else if constexpr (R == Reader::Rule) {
      total = rt.block_on(read_frames_rule(s, data.size()));
    } else if constexpr (R == Reader::Polled) {
      total = rt.block_on(read_frames_polled(s, data.size(), [](ReadBuffer& b) { return whole_frame(b); }));
    } else {
      total = rt.block_on(read_frames_polled(s, data.size(), [](ReadBuffer& b) { return frame_in_place(b); }));
    }
    writer.join();
    if (total != data.size()) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Argument 0: 100,000 frames of 60 bytes; 1: 100 frames of 1 MiB. Wall-clock
// time: the writer is another thread.
BENCHMARK(BM_PlainBulk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFramed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Buffered<Reader::Await>)->Name("BM_Buffered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Buffered<Reader::Rule>)->Name("BM_BufferedRule")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Buffered<Reader::Polled>)->Name("BM_BufferedPolled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Buffered<Reader::InPlace>)->Name("BM_BufferedInPlace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
