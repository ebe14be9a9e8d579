#include "core/src/net/socket/buffered.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/src/io/error.hpp"
#include "support/fatal.hpp"

namespace vorn_core::net::socket::buffered {

namespace {

// Frames at least this large are handed out by freezing the buffer that holds
// them instead of copying them out of it.
constexpr std::size_t kFreezeThreshold = 64 * 1024;

void check(bool ok, const char* what) {
  if (!ok) vorn_support::fatal(what);
}

}  // namespace

std::vector<std::uint8_t>& WriteBuffer::buf_mut() {
  buf_.resize(bytes_written_);
  sanity_check();
  return buf_;
}

void WriteBuffer::set_bytes_written(std::size_t n) {
  bytes_written_ = n;
  sanity_check();
}

std::span<const std::uint8_t> WriteBuffer::get() const {
  return std::span<const std::uint8_t>(buf_).subspan(bytes_flushed_, bytes_written_ - bytes_flushed_);
}

void WriteBuffer::consume(std::size_t count) {
  std::size_t next = bytes_flushed_ + count;
  check(next >= bytes_flushed_, "self.bytes_flushed + amt overflowed");
  check(next <= bytes_written_, "assertion failed: new_bytes_flushed <= self.bytes_written");
  bytes_flushed_ = next;
  if (bytes_flushed_ == bytes_written_) {
    // Everything is sent: the next message starts at the front of the same allocation.
    bytes_flushed_ = 0;
    bytes_written_ = 0;
  }
  sanity_check();
}

void WriteBuffer::sanity_check() const {
  check(buf_.capacity() != 0, "assertion failed: self.buf.capacity() != 0");
  check(bytes_written_ <= buf_.size(), "assertion failed: self.bytes_written <= self.buf.len()");
  check(bytes_flushed_ <= bytes_written_, "assertion failed: self.bytes_flushed <= self.bytes_written");
}

Bytes ReadBuffer::take(std::size_t n) {
  check(n <= len(), "assertion failed: n <= self.received.len()");
  if (n == 0) return Bytes();
  const std::size_t from = start_;
  if (n >= kFreezeThreshold) {
    // Freeze the whole buffer and hand out the frame as a view of it; only the
    // bytes after the frame (usually few) move to a fresh buffer.
    const std::size_t rest = end_ - (from + n);
    std::vector<std::uint8_t> next(std::max(kDefaultBufSize, rest));
    std::memcpy(next.data(), buf_.data() + from + n, rest);
    Bytes whole(std::move(buf_));
    buf_ = std::move(next);
    start_ = 0;
    end_ = rest;
    return *whole.slice(from, from + n);
  }
  Bytes frame = Bytes::copy_from(std::span<const std::uint8_t>(buf_.data() + from, n));
  discard(n);
  return frame;
}

void ReadBuffer::discard(std::size_t n) {
  check(n <= len(), "assertion failed: n <= self.received.len()");
  start_ += n;
  if (start_ == end_) start_ = end_ = 0;
}

void ReadBuffer::reserve(std::size_t missing) {
  if (buf_.size() - end_ >= missing && start_ == 0) return;
  // Move a partial frame to the front before reading more: the room after it
  // is then as large as it can be without growing.
  if (start_ > 0) {
    const std::size_t have = len();
    std::memmove(buf_.data(), buf_.data() + start_, have);
    start_ = 0;
    end_ = have;
  }
  if (buf_.size() - end_ < missing) buf_.resize(end_ + missing);
}

error::IoError unexpected_eof(std::size_t wanted, std::size_t have) {
  return error::IoError::with_message(io::error::ErrorKind::UnexpectedEof,
                                      fmt::format("expected to read {} bytes, got {} bytes at EOF", wanted, have));
}

}  // namespace vorn_core::net::socket::buffered
