#pragma once
// BufferedSocket<S>: a read buffer and a write buffer in front of a socket.
//
// Reading takes frames of a known length: read(n) waits until n bytes have been
// received and hands them out as one shared Bytes buffer; bytes past the frame
// stay for the next read, and read(0) does not touch the socket. A stream that
// ends first fails with Error::Io of kind UnexpectedEof, "expected to read {n}
// bytes, got {have} bytes at EOF", keeping what arrived. A frame is copied at
// most once out of the read buffer (a large one, none: the buffer itself is
// frozen and a fresh one started; a buffer no frame sees any more is used
// again instead). Every byte taken from the socket is in the buffer before the
// next wait, so nothing is lost between reads.
//
// Writing appends whole messages to write_buffer_mut().buf_mut() (then
// set_bytes_written), which flush() sends, looping over partial writes, and then
// flushes the socket; once all is sent both counters return to 0 and the vector
// keeps its allocation. A failed flush leaves the unsent bytes in place.
//
//   try_read(rule)   general framing: rule(ReadBuffer&) returns Result<Framing<T>>:
//                    the value (it may have taken bytes) or NeedBytes{total} (the
//                    buffer left unchanged), and the socket is read until `total`
//                    bytes are buffered.
//   poll_read(rule)  one try of the rule on what is buffered, no waiting and no
//                    coroutine (the fast path for small frames)
//   boxed()          the same buffers over a BoxedSocket owning the socket
//   into_inner()     the socket; buffered bytes are dropped
//   into_parts()     the socket, and apart from it what the buffers still held
//                    (the received bytes no reader took, the count of unsent
//                    bytes), so a caller that moves the socket under another
//                    layer (TLS) sees them and decides: they never reach a
//                    reader of the new layer.
//
// The buffers are move-only: a copy would share the read buffer's storage and
// write into bytes the other one hands out. The read buffer grows toward a
// frame's length as its bytes arrive (at most doubling what it holds per step),
// so a length a peer announces without sending the bytes costs no memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "core/src/io/decode.hpp"
#include "core/src/io/error.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"
#include "support/co_try.hpp"

namespace vorn_core::net::socket::buffered {

using bytes::Bytes;
using error::Error;
using error::Result;
using rt::Awaitable;

inline constexpr std::size_t kDefaultBufSize = 8192;

class WriteBuffer {
 public:
  WriteBuffer() { buf_.reserve(kDefaultBufSize); }
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;
  WriteBuffer(WriteBuffer&&) = default;
  WriteBuffer& operator=(WriteBuffer&&) = default;

  // The vector to append to: stale bytes past bytes_written are dropped first
  // (the allocation stays).
  std::vector<std::uint8_t>& buf_mut();
  // A writer records the vector's new length here after appending.
  void set_bytes_written(std::size_t n);
  // The bytes still to send.
  std::span<const std::uint8_t> get() const;
  // The socket took `count` more bytes.
  void consume(std::size_t count);
  bool is_empty() const { return bytes_flushed_ >= bytes_written_; }
  std::size_t bytes_written() const { return bytes_written_; }
  std::size_t bytes_flushed() const { return bytes_flushed_; }
  std::size_t capacity() const { return buf_.capacity(); }
  // A broken invariant is a programming error, never caused by input: Fatal.
  void sanity_check() const;

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t bytes_written_ = 0;
  std::size_t bytes_flushed_ = 0;
};

class ReadBuffer {
 public:
  ReadBuffer() { renew(kDefaultBufSize); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  // The moved-from buffer is left empty, with no storage of its own.
  ReadBuffer(ReadBuffer&& other) noexcept { take_from(other); }
  ReadBuffer& operator=(ReadBuffer&& other) noexcept {
    if (this != &other) take_from(other);
    return *this;
  }

  // The received bytes not yet taken, oldest first.
  std::span<const std::uint8_t> received() const { return {base_ + start_, end_ - start_}; }
  std::size_t len() const { return end_ - start_; }
  // The size of the storage the socket reads into.
  std::size_t capacity() const { return size_; }
  // Removes the first n received bytes (n <= len()) and returns them: a view of
  // the buffer they arrived in, no copy.
  Bytes take(std::size_t n) {
    if (n > len()) overrun();
    if (n == 0) return Bytes();
    auto frame = chunk_.slice(start_, start_ + n);
    if (!frame) overrun();
    start_ += n;
    return *std::move(frame);
  }
  // Drops the first n received bytes (n <= len()).
  void discard(std::size_t n) {
    if (n > len()) overrun();
    start_ += n;
  }
  // Room for more bytes after the received ones, toward `missing` more: at
  // least 8192 bytes, at most as many as are held already, so memory grows
  // only as fast as bytes arrive.
  void reserve(std::size_t missing);
  // The room the next socket read fills.
  std::span<std::uint8_t> spare() { return {base_ + end_, size_ - end_}; }
  // The socket wrote `count` bytes at the start of spare().
  void advance(std::size_t count) { end_ += count; }
  // Reads until at least n bytes are received: success, or the socket's error,
  // or UnexpectedEof when the stream ends first.
  template <class S>
  Awaitable<IoResult<void>> read(std::size_t n, S& socket);

 private:
  // A fresh buffer of at least `room` bytes past the received ones, which move
  // into it.
  void renew(std::size_t room);
  // Taking more than was received is a programming error: Fatal.
  [[noreturn]] static void overrun();
  void take_from(ReadBuffer& other) noexcept {
    chunk_ = std::move(other.chunk_);
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    start_ = std::exchange(other.start_, 0);
    end_ = std::exchange(other.end_, 0);
  }

  // The buffer is shared with the frames handed out of it (they are views of
  // chunk_), so a byte is written once and never moved while a frame may see
  // it: [0, start_) handed out, [start_, end_) received, [end_, size_) spare,
  // the only part written (through base_). When the spare room runs out, the
  // received bytes (a partial frame) move to a new buffer and the old one lives
  // on in its frames.
  Bytes chunk_;
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

error::IoError unexpected_eof(std::size_t wanted, std::size_t have);

template <class S>
Awaitable<IoResult<void>> ReadBuffer::read(std::size_t n, S& socket) {
  while (len() < n) {
    reserve(n - len());
    CO_TRY_LET(count, co_await socket.read_some(spare()));
    if (count == 0) co_return std::unexpected(unexpected_eof(n, len()));
    advance(count);
  }
  co_return IoResult<void>{};
}

struct NeedBytes {
  std::size_t total;
};

template <class T>
using Framing = std::variant<T, NeedBytes>;

// What a buffered socket held, taken apart (BufferedSocket::into_parts).
template <class S>
struct BufferedParts {
  S socket;
  Bytes unread;            // received bytes no reader took
  std::size_t unsent = 0;  // bytes written into the write buffer and never sent
};

template <class S>
class BufferedSocket {
 public:
  explicit BufferedSocket(S socket) : socket_(std::move(socket)) {}
  BufferedSocket(BufferedSocket&&) = default;
  BufferedSocket& operator=(BufferedSocket&&) = default;

  template <class Rule>
  auto try_read(Rule rule) -> Awaitable<Result<std::variant_alternative_t<0, typename std::invoke_result_t<Rule&, ReadBuffer&>::value_type>>>;

  Awaitable<Result<Bytes>> read_buffered(std::size_t n);
  Awaitable<Result<Bytes>> read(std::size_t n) { return read_buffered(n); }
  // One try of the framing rule on what is buffered already, without waiting
  // and without starting a coroutine: the value, or NeedBytes (nothing taken),
  // and then `co_await try_read(rule)` reads the rest. Small frames arrive many
  // to one socket read, so a reader that polls first pays for a coroutine once
  // per socket read instead of once per frame.
  template <class Rule>
  auto poll_read(Rule& rule) -> std::invoke_result_t<Rule&, ReadBuffer&> {
    return rule(read_buf_);
  }
  template <class T, class Ctx>
  Awaitable<Result<T>> read_with(std::size_t n, Ctx ctx);

  const WriteBuffer& write_buffer() const { return write_buf_; }
  WriteBuffer& write_buffer_mut() { return write_buf_; }
  const ReadBuffer& read_buffer() const { return read_buf_; }

  Awaitable<IoResult<void>> flush();

  BufferedSocket<BoxedSocket> boxed() && {
    return BufferedSocket<BoxedSocket>(BoxedSocket(std::move(socket_)), std::move(write_buf_), std::move(read_buf_));
  }
  S into_inner() && { return std::move(socket_); }
  BufferedParts<S> into_parts() && {
    const std::size_t unsent = write_buf_.get().size();
    Bytes unread = read_buf_.take(read_buf_.len());
    return BufferedParts<S>{std::move(socket_), std::move(unread), unsent};
  }
  S& socket() { return socket_; }

 private:
  template <class>
  friend class BufferedSocket;
  BufferedSocket(S socket, WriteBuffer w, ReadBuffer r)
      : socket_(std::move(socket)), write_buf_(std::move(w)), read_buf_(std::move(r)) {}

  S socket_;
  WriteBuffer write_buf_;
  ReadBuffer read_buf_;
};

template <class S>
template <class Rule>
auto BufferedSocket<S>::try_read(Rule rule)
    -> Awaitable<Result<std::variant_alternative_t<0, typename std::invoke_result_t<Rule&, ReadBuffer&>::value_type>>> {
  for (;;) {
    CO_TRY_LET(framing, rule(read_buf_));
    if (auto* need = std::get_if<NeedBytes>(&framing)) {
      CO_TRY_VOID(co_await read_buf_.read(need->total, socket_));
      continue;
    }
    co_return std::move(std::get<0>(framing));
  }
}

template <class S>
Awaitable<Result<Bytes>> BufferedSocket<S>::read_buffered(std::size_t n) {
  // The frame is usually there already; no rule object needed for that.
  if (read_buf_.len() < n) CO_TRY_VOID(co_await read_buf_.read(n, socket_));
  co_return read_buf_.take(n);
}

template <class S>
template <class T, class Ctx>
Awaitable<Result<T>> BufferedSocket<S>::read_with(std::size_t n, Ctx ctx) {
  CO_TRY_LET(frame, co_await read_buffered(n));
  co_return io::decode::decode_with<T>(std::move(frame), std::move(ctx));
}

template <class S>
Awaitable<IoResult<void>> BufferedSocket<S>::flush() {
  while (!write_buf_.is_empty()) {
    CO_TRY_LET(count, co_await socket_.write(write_buf_.get()));
    // A socket that takes nothing of a non-empty write would spin here forever.
    if (count == 0) co_return std::unexpected(error::IoError(io::error::ErrorKind::WriteZero));
    write_buf_.consume(count);
  }
  co_return co_await socket_.flush();
}

}  // namespace vorn_core::net::socket::buffered
