// The packet stream over a scripted in-memory socket: framing, sequence ids,
// server errors and the queue of owed responses.
#include "mysql/src/connection/stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/rt/mod.hpp"
#include "core/tests/scripted_socket.hpp"
#include "mysql/src/error.hpp"
#include "mysql/src/protocol/text/query.hpp"
#include "mysql/tests/wire_support.hpp"

namespace {

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
using vorn_mysql::connection::stream::Capabilities;
using vorn_mysql::connection::stream::MySqlStream;
using vorn_mysql::connection::stream::Packet;
using vorn_mysql::connection::stream::Waiting;
using vorn_test::ScriptedSocket;
using wire_test::ByteVec;
using wire_test::protocol_text;

using Stream = MySqlStream<ScriptedSocket>;
constexpr const char* STREAM = "vorn_mysql::connection::stream";

ByteVec frame(std::size_t len, std::uint8_t id, std::uint8_t fill = 0x61) {
  ByteVec out = {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                 static_cast<std::uint8_t>(len >> 16), id};
  out.insert(out.end(), len, fill);
  return out;
}

ByteVec frame_of(std::uint8_t id, ByteVec payload) {
  ByteVec out = frame(payload.size(), id);
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

Stream stream_over(std::vector<ByteVec> reads, Capabilities caps = Capabilities::requested(false)) {
  ScriptedSocket socket;
  for (auto& r : reads) socket.then(std::move(r));
  Stream s(vorn_mysql::collation::CharSet::utf8mb4, vorn_mysql::collation::Collation::utf8mb4_general_ci, false,
           std::move(socket));
  s.capabilities = caps;
  return s;
}

Result<Packet> recv(Runtime& rt, Stream& s) { return rt.block_on(s.recv_packet()); }

TEST(MySqlStream, JoinsSplitPayloads) {
  constexpr std::size_t MAX = 0xFFFFFF;
  struct Case {
    std::vector<std::size_t> parts;
    std::size_t total;
  };
  for (const Case& c : {Case{{MAX - 1}, MAX - 1}, Case{{MAX, MAX, 0}, 2 * MAX}, Case{{MAX, 5}, MAX + 5}}) {
    Runtime rt;
    std::vector<ByteVec> reads;
    std::uint8_t id = 0;
    for (std::size_t len : c.parts) reads.push_back(frame(len, id++));
    Stream s = stream_over(std::move(reads));
    auto p = recv(rt, s);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->size(), c.total);
    EXPECT_EQ(s.sequence_id, c.parts.size());
  }
}

TEST(MySqlStream, RefusesALogicalPayloadOverTheLimitBeforeReadingIt) {
  // Parts of 0xFFFFFF bytes without end (the limit lowered from 1 GiB to two parts).
  Runtime rt;
  Stream s = stream_over({frame(0xFFFFFF, 0), frame(0xFFFFFF, 1), {0xFF, 0xFF, 0xFF, 2}});
  s.max_payload = 2 * 0xFFFFFF;
  auto p = recv(rt, s);
  ASSERT_FALSE(p);
  EXPECT_EQ(protocol_text(p.error(), STREAM), "packet too large: more than 33554430 bytes");
  // The stream is inside a packet now: it stays failed.
  auto again = recv(rt, s);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), p.error().display());
}

TEST(MySqlStream, AnEmptyPacketIsAnError) {
  Runtime rt;
  Stream s = stream_over({frame(0, 0)});
  auto p = recv(rt, s);
  ASSERT_FALSE(p);
  EXPECT_EQ(protocol_text(p.error(), STREAM), "Packet empty");
}

TEST(MySqlStream, SequenceIds) {
  Runtime rt;
  Stream s = stream_over({frame(1, 255)});
  ASSERT_TRUE(recv(rt, s));
  EXPECT_EQ(s.sequence_id, 0);  // 255 + 1 wraps
  ASSERT_TRUE(s.write_packet(vorn_mysql::protocol::text::query::Query{"x"}));
  EXPECT_EQ(s.socket().write_buffer().get()[3], 0);
  EXPECT_EQ(s.sequence_id, 1);
  // send_packet starts a new sequence, whatever was read or written before.
  s.sequence_id = 77;
  ASSERT_TRUE(rt.block_on(s.send_packet(vorn_mysql::protocol::text::query::Query{"y"})));
  const auto& written = s.socket().socket().written;
  ASSERT_EQ(written.size(), 12u);  // two frames of 4 + 2 bytes
  EXPECT_EQ(written[3], 0);
  EXPECT_EQ(written[9], 0);
}

TEST(MySqlStream, ErrPacketsRemoveTheFrontOfTheQueue) {
  const ByteVec err = {0xFF, 0x26, 0x04, '#', '2', '3', '0', '0', '0', 'D', 'u', 'p'};
  Runtime rt;
  Stream s = stream_over({frame_of(1, err), frame_of(1, err)});
  s.waiting = {Waiting::Result, Waiting::Result};
  auto p = recv(rt, s);
  ASSERT_FALSE(p);
  const auto* db = p.error().get_if<Error::Database>();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->error->display(), "1062 (23000): Dup");
  EXPECT_EQ(s.waiting, (std::deque<Waiting>{Waiting::Result}));
  // During the handshake the queue is empty, and stays so.
  s.waiting.clear();
  ASSERT_FALSE(recv(rt, s));
  EXPECT_TRUE(s.waiting.empty());
  // A server error leaves the stream usable.
  EXPECT_FALSE(s.broken());
}

TEST(MySqlStream, SkipResultMetadata) {
  for (bool deprecate_eof : {true, false}) {
    Runtime rt;
    Capabilities caps = Capabilities::requested(false);
    if (!deprecate_eof) caps.remove(Capabilities::DEPRECATE_EOF);
    Stream s = stream_over({frame(3, 2), frame(3, 3), frame_of(4, {0xFE, 0, 0, 2, 0}), frame_of(5, {0x00, 0, 0, 0, 0})},
                           caps);
    auto skipped = rt.block_on(s.skip_result_metadata(Packet{vorn_core::bytes::Bytes(ByteVec{0x02})}));
    ASSERT_TRUE(skipped) << skipped.error().display();
    // Two definitions, and the EOF packet only without DEPRECATE_EOF.
    EXPECT_EQ(s.sequence_id, deprecate_eof ? 4 : 5);
  }
}

TEST(MySqlStream, WaitUntilReadyDrainsWhatIsOwed) {
  const Capabilities caps = Capabilities::requested(false);  // DEPRECATE_EOF: rows end with an OK 0xFE
  {
    // Nothing owed, nothing to flush: no I/O.
    Runtime rt;
    Stream s = stream_over({});
    ASSERT_TRUE(rt.block_on(s.wait_until_ready()));
    EXPECT_EQ(s.socket().socket().read_calls, 0);
    EXPECT_EQ(s.socket().socket().write_calls, 0);
  }
  {
    // An OK with MORE_RESULTS_EXISTS, then a result set of one column whose
    // rows include a 9-byte packet starting 0xFE (a row, not the end).
    Runtime rt;
    Stream s = stream_over({frame_of(1, {0x00, 0, 0, 0x0A, 0, 0, 0}), frame_of(2, {0x01}), frame(5, 3),
                            frame_of(4, {0xFE, 1, 2, 3, 4, 5, 6, 7, 8}), frame_of(5, {0xFE, 0, 0, 0x02, 0, 0, 0})},
                           caps);
    s.waiting = {Waiting::Result};
    ASSERT_TRUE(s.write_packet(vorn_mysql::protocol::text::query::Query{"unsent"}));
    auto ready = rt.block_on(s.wait_until_ready());
    ASSERT_TRUE(ready) << ready.error().display();
    EXPECT_TRUE(s.waiting.empty());
    EXPECT_EQ(s.sequence_id, 6);
    EXPECT_FALSE(s.socket().socket().written.empty());  // flushed first
  }
}

TEST(MySqlStream, ABrokenStreamFailsAtOnce) {
  Runtime rt;
  Stream s = stream_over({{0x05, 0x00}});  // a header cut short, then the end of the stream
  auto first = recv(rt, s);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().is<Error::Io>());
  const int reads = s.socket().socket().read_calls;
  auto sent = rt.block_on(s.send_packet(vorn_mysql::protocol::text::query::Query{"DO 1"}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().display(), first.error().display());
  EXPECT_FALSE(recv(rt, s));
  EXPECT_EQ(s.socket().socket().read_calls, reads);
  EXPECT_EQ(s.socket().socket().write_calls, 0);
}

}  // namespace
