#pragma once
// MySqlStream<S>: the packet-level connection to one server. Every byte of a
// connection passes through it: it owns the buffered socket, the capability
// set, the running sequence id and the queue of responses the server still
// owes.
//
// Sequence ids: every header written takes the running id and advances it
// (255 wraps to 0; a split payload takes one per part); every part read sets
// it to the received id + 1 (never compared with anything); only send_packet
// resets it to 0, so the connection phase's packets continue the server's
// count while every command starts a new sequence.
//
//   write_packet(msg)     frames msg into the write buffer; no I/O
//   send_packet(msg)      id 0, write_packet, flush
//   flush()               sends the write buffer
//   recv_packet_part()    one physical packet's payload
//   recv_packet()         one logical packet: parts of 0xFFFFFF bytes joined
//                         with their successors (a logical payload over
//                         1 GiB, the protocol's largest, is refused before
//                         it is read); an empty one is "Packet empty"; an ERR
//                         packet removes the front of `waiting` and becomes
//                         the server's Error::Database
//   recv<T>()             the next packet decoded as T with the capabilities
//   maybe_recv_eof()      an EOF packet, or nothing under DEPRECATE_EOF
//   skip_result_metadata(packet)   the column definitions a column count announces
//   wait_until_ready()    flushes, then reads whatever earlier commands left
//
// A payload below 0xFFFFFF bytes is a view of the buffered socket's own read
// buffer, not a copy; it keeps that buffer alive (the buffer is written again
// only once no view of it is left), so a message decoded from it may hold
// slices of it for as long as it likes.
//
// A broken stream stays broken: the first I/O failure of a read or a flush (or
// a refused oversized packet, which leaves the stream inside a packet) is kept,
// and every later operation fails with it at once instead of touching a socket
// whose peer is gone (a dead socket may never become writable again, and a
// connection is kept for the life of the compiler process).
//
// Asynchronous operations take their arguments by value (messages are small
// views over named text): g++ 12 mishandles temporaries bound to references
// across a coroutine's suspension.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/bytes.hpp"
#include "core/src/error.hpp"
#include "core/src/net/socket/buffered.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"
#include "mysql/src/collation.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/io/buf.hpp"
#include "mysql/src/protocol/capabilities.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/response/eof.hpp"
#include "mysql/src/protocol/response/err.hpp"
#include "mysql/src/protocol/response/status.hpp"
#include "support/co_try.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_mysql::connection::stream {

using protocol::capabilities::Capabilities;
using vorn_core::bytes::Bytes;
using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::net::socket::BoxedSocket;
using vorn_core::net::socket::buffered::BufferedSocket;
using vorn_core::rt::Awaitable;
using Packet = protocol::packet::Packet<Bytes>;

inline constexpr std::string_view STREAM_MODULE = "vorn_mysql::connection::stream";

// The largest logical payload accepted: the protocol's own limit
// (max_allowed_packet cannot be set higher).
inline constexpr std::size_t MAX_LOGICAL_PAYLOAD = std::size_t{1} << 30;

enum class Waiting : std::uint8_t {
  Result = 0,  // a command's first response packet is due: OK, ERR or a column count
  Row = 1,     // a result set is being read: its definitions and rows, up to its end
};

// The version numbers of the greeting's version text.
struct ServerVersion {
  std::uint16_t major = 0, minor = 0, patch = 0;
  friend bool operator==(const ServerVersion&, const ServerVersion&) = default;
};

namespace detail {

struct Part {
  std::uint8_t sequence_id;
  Bytes payload;
};

// One physical packet read in one step: header and payload together once
// both have arrived. A part longer than `allowance` is refused before its
// bytes are waited for.
struct PartRule {
  std::size_t allowance;
  std::size_t limit;  // the whole logical payload's, for the message
  Result<vorn_core::net::socket::buffered::Framing<Part>> operator()(
      vorn_core::net::socket::buffered::ReadBuffer& buf) const {
    const auto got = buf.received();
    if (got.size() < 4) return vorn_core::net::socket::buffered::NeedBytes{4};
    const std::size_t len = got[0] | std::size_t{got[1]} << 8 | std::size_t{got[2]} << 16;
    if (len > allowance) {
      return std::unexpected(VORN_PROTOCOL_ERROR(STREAM_MODULE, "packet too large: more than {} bytes", limit));
    }
    if (got.size() < 4 + len) return vorn_core::net::socket::buffered::NeedBytes{4 + len};
    const std::uint8_t sequence_id = got[3];
    buf.discard(4);
    return Part{sequence_id, buf.take(len)};
  }
};

}  // namespace detail

// The protocol state of a stream without its socket: what the TLS upgrade
// carries from the plain stream to the one over TLS.
struct StreamState {
  ServerVersion server_version;
  Capabilities capabilities;
  std::uint8_t sequence_id = 0;
  std::deque<Waiting> waiting;
  collation::CharSet charset;
  collation::Collation collation;
};

template <class S>
class MySqlStream {
 public:
  using State = StreamState;

  // A new stream over a freshly connected socket: the client's requested
  // capabilities (CONNECT_WITH_DB when a database is named), id 0, nothing
  // owed, no TLS.
  MySqlStream(collation::CharSet charset, collation::Collation collation, bool with_database, S socket)
      : socket_(std::move(socket)),
        capabilities(Capabilities::requested(with_database)),
        charset(charset),
        collation(collation) {}

  // A stream over `socket` with the carried state of another.
  MySqlStream(State state, BufferedSocket<S> socket, bool tls)
      : socket_(std::move(socket)),
        server_version(state.server_version),
        capabilities(state.capabilities),
        sequence_id(state.sequence_id),
        waiting(std::move(state.waiting)),
        charset(state.charset),
        collation(state.collation),
        is_tls(tls) {}

  // MySqlStream::with_socket: the stream of a new connection made with these
  // connect options (CONNECT_WITH_DB requested when they name a database).
  template <class Options>
  static MySqlStream with_socket(collation::CharSet charset, collation::Collation collation, const Options& options,
                                 S socket) {
    return MySqlStream(charset, collation, options.database().has_value(), std::move(socket));
  }

  MySqlStream(MySqlStream&&) = default;
  MySqlStream& operator=(MySqlStream&&) = default;

  // The same stream over the boxed socket, both buffers kept.
  MySqlStream<BoxedSocket> boxed_socket() && {
    MySqlStream<BoxedSocket> out(std::move(*this).into_state_only(), std::move(socket_).boxed(), is_tls);
    out.broken_ = std::move(broken_);
    return out;
  }

  // Splits the stream into its protocol state and the buffered socket.
  std::pair<State, BufferedSocket<S>> into_parts() && {
    State state = std::move(*this).into_state_only();
    return {std::move(state), std::move(socket_)};
  }

  BufferedSocket<S>& socket() { return socket_; }
  const BufferedSocket<S>& socket() const { return socket_; }
  BufferedSocket<S>* operator->() { return &socket_; }

  // The first I/O failure, once there was one.
  const std::optional<Error>& broken() const { return broken_; }

  template <class M>
  [[nodiscard]] Result<void> write_packet(const M& payload) {
    auto& out = socket_.write_buffer_mut().buf_mut();
    auto framed = protocol::packet::Packet<M>{payload}.encode_with(out, {capabilities, sequence_id});
    if (!framed) return framed;  // the partial frame is dropped by the next write
    socket_.write_buffer_mut().set_bytes_written(out.size());
    return {};
  }

  Awaitable<Result<void>> flush() {
    if (broken_) co_return std::unexpected(*broken_);
    auto sent = co_await socket_.flush();
    if (!sent) co_return std::unexpected(latch(Error(std::move(sent).error())));
    co_return Result<void>{};
  }

  template <class M>
  Awaitable<Result<void>> send_packet(M payload) {
    if (broken_) co_return std::unexpected(*broken_);
    sequence_id = 0;
    CO_TRY_VOID(write_packet(payload));
    auto sent = flush();
    co_return co_await std::move(sent);
  }

  Awaitable<Result<Bytes>> recv_packet_part() { return read_part(max_payload); }

  Awaitable<Result<Packet>> recv_packet() {
    auto first_read = read_part(max_payload);
    CO_TRY_LET(first, co_await std::move(first_read));
    Bytes payload;
    if (first.size() < protocol::packet::MAX_PAYLOAD) {
      payload = std::move(first);
    } else {
      std::vector<std::uint8_t> joined;
      joined.reserve(2 * protocol::packet::MAX_PAYLOAD);
      joined.insert(joined.end(), first.span().begin(), first.span().end());
      first = Bytes();
      for (;;) {
        auto next_read = read_part(max_payload - joined.size());
        CO_TRY_LET(next, co_await std::move(next_read));
        joined.insert(joined.end(), next.span().begin(), next.span().end());
        if (next.size() < protocol::packet::MAX_PAYLOAD) break;
      }
      payload = Bytes(std::move(joined));
    }
    if (payload.empty()) co_return std::unexpected(VORN_PROTOCOL_ERROR(STREAM_MODULE, "Packet empty"));
    if (payload.data()[0] == 0xFF) {
      if (!waiting.empty()) waiting.pop_front();
      CO_TRY_LET(err, protocol::response::err::ErrPacket::decode_with(std::move(payload), capabilities));
      co_return std::unexpected(Error(error::MySqlDatabaseError(std::move(err))));
    }
    co_return Packet{std::move(payload)};
  }

  template <class T>
  Awaitable<Result<T>> recv() {
    auto read = recv_packet();
    CO_TRY_LET(packet, co_await std::move(read));
    co_return std::move(packet).template decode_with<T>(capabilities);
  }

  Awaitable<Result<std::optional<protocol::response::eof::EofPacket>>> maybe_recv_eof() {
    using Eof = protocol::response::eof::EofPacket;
    if (capabilities.contains(Capabilities::DEPRECATE_EOF)) co_return std::optional<Eof>();
    auto read = recv<Eof>();
    CO_TRY_LET(eof, co_await std::move(read));
    co_return std::optional<Eof>(std::move(eof));
  }

  Awaitable<Result<void>> skip_result_metadata(Packet packet) {
    CO_TRY_LET(columns, io::buf::get_uint_lenenc(packet.buf()));
    for (std::uint64_t i = 0; i < columns; ++i) {
      auto read = recv_packet();
      CO_TRY_VOID(co_await std::move(read));
    }
    auto eof = maybe_recv_eof();
    CO_TRY_VOID(co_await std::move(eof));
    co_return Result<void>{};
  }

  Awaitable<Result<void>> wait_until_ready() {
    if (!socket_.write_buffer().is_empty()) {
      auto sent = flush();
      CO_TRY_VOID(co_await std::move(sent));
    }
    using protocol::response::status::Status;
    while (!waiting.empty()) {
      while (!waiting.empty() && waiting.front() == Waiting::Row) {
        auto read = recv_packet();
        CO_TRY_LET(packet, co_await std::move(read));
        if (!packet.empty() && packet.byte_at(0) == 0xFE && packet.size() < 9) {
          CO_TRY_LET(eof, std::move(packet).eof(capabilities));
          if (eof.status.contains(Status::MORE_RESULTS_EXISTS)) {
            waiting.front() = Waiting::Result;
          } else {
            waiting.pop_front();
          }
        }
      }
      while (!waiting.empty() && waiting.front() == Waiting::Result) {
        auto read = recv_packet();
        CO_TRY_LET(packet, co_await std::move(read));
        if (packet.byte_at(0) == 0x00) {
          CO_TRY_LET(ok, std::move(packet).ok());
          if (!ok.status.contains(Status::MORE_RESULTS_EXISTS)) waiting.pop_front();
        } else {
          waiting.front() = Waiting::Row;
          auto skip = skip_result_metadata(std::move(packet));
          CO_TRY_VOID(co_await std::move(skip));
        }
      }
    }
    co_return Result<void>{};
  }

 private:
  template <class>
  friend class MySqlStream;

  State into_state_only() && {
    return State{server_version, capabilities, sequence_id, std::move(waiting), charset, collation};
  }

  Error latch(Error e) {
    if (!broken_) broken_ = e;
    return e;
  }

  Awaitable<Result<Bytes>> read_part(std::size_t allowance) {
    if (broken_) co_return std::unexpected(*broken_);
    detail::PartRule rule{allowance, max_payload};
    // What is buffered already is taken without a coroutine; the socket is
    // awaited only for a part that has not fully arrived.
    auto polled = socket_.poll_read(rule);
    if (!polled) co_return std::unexpected(latch(std::move(polled).error()));
    if (auto* ready = std::get_if<detail::Part>(&*polled)) co_return take(std::move(*ready));
    auto read = socket_.try_read(rule);
    auto part = co_await std::move(read);
    if (!part) co_return std::unexpected(latch(std::move(part).error()));
    co_return take(std::move(*part));
  }

  Bytes take(detail::Part part) {
    sequence_id = static_cast<std::uint8_t>(part.sequence_id + 1);
    return std::move(part.payload);
  }

  BufferedSocket<S> socket_;
  std::optional<Error> broken_;

 public:
  ServerVersion server_version;
  Capabilities capabilities;
  std::uint8_t sequence_id = 0;
  std::deque<Waiting> waiting;
  collation::CharSet charset;
  collation::Collation collation;
  bool is_tls = false;
  // The largest logical payload accepted (the protocol's 1 GiB; tests lower it).
  std::size_t max_payload = MAX_LOGICAL_PAYLOAD;
};

}  // namespace vorn_mysql::connection::stream

#pragma GCC diagnostic pop
