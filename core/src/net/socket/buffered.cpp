#include "core/src/net/socket/buffered.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/src/io/error.hpp"
#include "support/fatal.hpp"

namespace vorn_core::net::socket::buffered {

namespace {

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

void ReadBuffer::overrun() { vorn_support::fatal("assertion failed: n <= self.received.len()"); }

void ReadBuffer::reserve(std::size_t missing) {
  // A frame's length is the peer's word until its bytes are here: grow in
  // steps, each at most what is held, never all at once.
  const std::size_t step = std::min(missing, std::max(kDefaultBufSize, len()));
  if (size_ - end_ < step) renew(step);
}

void ReadBuffer::renew(std::size_t room) {
  const std::size_t have = len();
  if (chunk_.unique() && size_ >= have + room) {
    // No frame sees the buffer any more: the received bytes move to its front
    // and it is used again, without allocating (readers that drop each frame
    // before the next read never allocate).
    if (have > 0) std::memmove(base_, base_ + start_, have);
    start_ = 0;
    end_ = have;
    return;
  }
  std::vector<std::uint8_t> next(std::max(kDefaultBufSize, have + room));
  if (have > 0) std::memcpy(next.data(), base_ + start_, have);
  size_ = next.size();
  // Frozen at once; moving the vector keeps its storage, which stays writable
  // through base_ (the elements are no const objects). Only bytes no frame
  // sees yet are ever written.
  chunk_ = Bytes(std::move(next));
  base_ = const_cast<std::uint8_t*>(chunk_.data());
  start_ = 0;
  end_ = have;
}

error::IoError unexpected_eof(std::size_t wanted, std::size_t have) {
  return error::IoError::with_message(io::error::ErrorKind::UnexpectedEof,
                                      fmt::format("expected to read {} bytes, got {} bytes at EOF", wanted, have));
}

}  // namespace vorn_core::net::socket::buffered
