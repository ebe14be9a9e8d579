// MySqlStream::poll_packet, the coroutine-free way to the next packet when it
// is buffered whole: it must check what recv_packet checks and leave to
// recv_packet whatever it cannot take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/rt/mod.hpp"
#include "core/tests/scripted_socket.hpp"
#include "mysql/src/connection/stream.hpp"
#include "mysql/tests/wire_support.hpp"

namespace {

using vorn_core::error::Error;
using vorn_core::rt::Runtime;
using vorn_mysql::connection::stream::MySqlStream;
using vorn_mysql::connection::stream::Waiting;
using vorn_test::ScriptedSocket;
using wire_test::ByteVec;
using wire_test::protocol_text;

using Stream = MySqlStream<ScriptedSocket>;

ByteVec frame(std::uint8_t id, const ByteVec& payload, std::size_t len = SIZE_MAX) {
  if (len == SIZE_MAX) len = payload.size();
  ByteVec out = {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len >> 16),
                 id};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A stream whose socket delivers a first packet and `rest` in one read, so
// that after recv_packet has taken the first, `rest` is buffered.
Stream buffered(Runtime& rt, const ByteVec& rest) {
  ByteVec chunk = frame(1, {0x00});
  chunk.insert(chunk.end(), rest.begin(), rest.end());
  ScriptedSocket socket;
  socket.then(std::move(chunk));
  Stream s(vorn_mysql::collation::CharSet::utf8mb4, vorn_mysql::collation::Collation::utf8mb4_general_ci, false,
           std::move(socket));
  EXPECT_TRUE(rt.block_on(s.recv_packet()));
  return s;
}

TEST(PollPacket, TakesAWholeBufferedPacketAndLeavesTheRest) {
  struct Case {
    std::string name;
    ByteVec rest;
    std::string outcome;  // "packet N" (its size), "none", or the error's text
  };
  const ByteVec err = {0xFF, 0x26, 0x04, '#', '2', '3', '0', '0', '0', 'D', 'u', 'p'};
  for (const Case& c : {
           Case{"a whole packet", frame(2, {0x03, 'a', 'b', 'c'}), "packet 4"},
           Case{"nothing buffered", {}, "none"},
           Case{"a header only", {0x05, 0x00, 0x00, 0x02}, "none"},
           Case{"a payload cut short", frame(2, {0x01, 0x02}, 5), "none"},
           Case{"the first part of a split payload", frame(2, ByteVec(100, 0x61), 0xFFFFFF), "none"},
           Case{"an empty packet", frame(2, {}), "protocol Packet empty"},
           Case{"a server error", frame(2, err), "database 1062 (23000): Dup"},
       }) {
    SCOPED_TRACE(c.name);
    Runtime rt;
    Stream s = buffered(rt, c.rest);
    s.waiting = {Waiting::Result, Waiting::Row};
    const std::uint8_t id_before = s.sequence_id;
    auto got = s.poll_packet();
    std::string outcome;
    if (!got) {
      outcome = "none";
    } else if (*got) {
      outcome = "packet " + std::to_string((*got)->size());
    } else if (const auto* db = got->error().get_if<Error::Database>()) {
      outcome = "database " + db->error->display();
    } else {
      outcome = "protocol " + protocol_text(got->error(), "vorn_mysql::connection::stream");
    }
    EXPECT_EQ(outcome, c.outcome);
    // Taken packets advance the sequence and a server error ends the front
    // reply, as in recv_packet; nothing else changes.
    EXPECT_EQ(s.sequence_id, got ? 3 : id_before);
    EXPECT_EQ(s.waiting.size(), c.outcome.starts_with("database") ? 1u : 2u);
    EXPECT_FALSE(s.broken());
  }
}

}  // namespace
