#include "core/src/net/socket/buffered.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/io/error.hpp"
#include "core/tests/loopback.hpp"
#include "core/tests/scripted_socket.hpp"

using vorn_core::bytes::Bytes;
using vorn_core::error::Error;
using vorn_core::net::socket::StreamSocket;
using vorn_core::net::socket::buffered::BufferedSocket;
using vorn_core::net::socket::buffered::Framing;
using vorn_core::net::socket::buffered::NeedBytes;
using vorn_core::net::socket::buffered::ReadBuffer;
using vorn_core::rt::Awaitable;
using vorn_core::rt::Runtime;
using vorn_test::ScriptedSocket;

namespace {

using Buffered = BufferedSocket<ScriptedSocket>;

// Copies the bytes out, so the string does not depend on the frame or on the buffer behind it.
std::string text(const Bytes& b) { return std::string(b.view()); }

// Reads the frames of `sizes` one after the other; the first error ends the list.
Awaitable<std::vector<vorn_core::error::Result<Bytes>>> read_frames(Buffered& s, std::vector<std::size_t> sizes) {
  std::vector<vorn_core::error::Result<Bytes>> out;
  for (std::size_t n : sizes) {
    auto r = co_await s.read(n);
    // The outcome is noted before r is moved into the list, so the loop never asks a moved-from
    // result. The error itself is kept as the last element.
    bool failed = !r;
    out.push_back(std::move(r));
    if (failed) break;
  }
  co_return out;
}

// Each case compares the frames and also the number of socket reads, which shows whether surplus
// bytes were served from the buffer. In the last case the first read brings the length byte and
// "a", the second brings "bc" and completes the payload, and the third brings both remaining
// one-byte frames: four frames, three reads.
TEST(BufferedSocket, ReadsExactFramesKeepingSurplusBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::size_t> sizes;
    std::vector<std::string> frames;
    int read_calls;
  };
  const std::vector<Case> cases = {
      {"zero bytes never touch the socket", {"abc"}, {0, 0}, {"", ""}, 0},
      {"one chunk, two frames", {"abcdefgh"}, {3, 5}, {"abc", "defgh"}, 1},
      {"a frame in two chunks", {"ab", "cde"}, {5}, {"abcde"}, 2},
      {"a header then its payload across chunks", {"\x03" "a", "bc", "\x01" "z"}, {1, 3, 1, 1},
       {"\x03", "abc", "\x01", "z"}, 3},
  };
  for (const Case& c : cases) {
    Runtime rt;
    ScriptedSocket script;
    for (auto& ch : c.chunks) script.then(ch);
    // The script is moved into s, so from here on its counters are reachable through s.socket()
    // and no longer through script.
    Buffered s(std::move(script));
    auto frames = rt.block_on(read_frames(s, c.sizes));
    // The count is asserted first because the loop indexes c.frames by the position in frames.
    ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(frames[i]) << c.name << ": " << frames[i].error().display();
      EXPECT_EQ(text(*frames[i]), c.frames[i]) << c.name;
    }
    EXPECT_EQ(s.socket().read_calls, c.read_calls) << c.name;
  }
}

// Ten bytes are asked for and four arrive before the stream ends. The error has to carry both
// numbers, and the failed read must not consume the partial frame.
TEST(BufferedSocket, EndOfStreamInsideAFrameIsUnexpectedEof) {
  Runtime rt;
  ScriptedSocket script;
  script.then("abcd").then_eof();
  Buffered s(std::move(script));
  auto frames = rt.block_on(read_frames(s, {10}));
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_FALSE(frames[0]);
  const auto* io = frames[0].error().get_if<Error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error.code(), vorn_core::io::error::ErrorKind::UnexpectedEof);
  EXPECT_EQ(frames[0].error().display(),
            "error communicating with database: expected to read 10 bytes, got 4 bytes at EOF");
  // What arrived is still there.
  EXPECT_EQ(s.read_buffer().len(), 4u);
}

// Two of four bytes arrive and then the socket fails. The caller must see the socket's own error
// code, not an end-of-stream error for the short frame.
TEST(BufferedSocket, SocketErrorsPassThrough) {
  Runtime rt;
  ScriptedSocket script;
  script.then("ab").then_error(std::errc::connection_reset);
  Buffered s(std::move(script));
  auto frames = rt.block_on(read_frames(s, {4}));
  ASSERT_FALSE(frames[0]);
  EXPECT_EQ(frames[0].error().get_if<Error::Io>()->error.code(), std::errc::connection_reset);
}

TEST(BufferedSocket, FramesLargerThanTheInitialBuffer) {
  // 20000 bytes (grows the buffer, copied out) and 200000 bytes (handed out by
  // freezing the buffer), each followed by a small frame in the same chunks.
  for (std::size_t big : {std::size_t{20000}, std::size_t{200000}}) {
    Runtime rt;
    std::string data(big, 'x');
    // The cycling alphabet replaces the uniform fill, so a frame starting at a wrong offset or
    // with a chunk out of place compares unequal.
    for (std::size_t i = 0; i < big; ++i) data[i] = static_cast<char>('a' + i % 26);
    data += "tail";
    ScriptedSocket script;
    // Chunks of 3000 do not line up with the frame end. For 20000 the data is 20004 bytes: six
    // full chunks give 18000, and the seventh carries the last 2000 bytes of the big frame plus
    // "tail".
    for (std::size_t at = 0; at < data.size(); at += 3000) script.then(data.substr(at, 3000));
    Buffered s(std::move(script));
    auto frames = rt.block_on(read_frames(s, {big, 4}));
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_TRUE(frames[0] && frames[1]) << big;
    EXPECT_EQ(text(*frames[0]), data.substr(0, big)) << big;
    EXPECT_EQ(text(*frames[1]), "tail") << big;
  }
}

// Frames are views of the buffer they arrived in: every one kept must still
// hold its bytes after many more reads have moved on to new buffers.
TEST(BufferedSocket, FramesKeptStayIntactAcrossBufferRenewals) {
  Runtime rt;
  std::string data;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 3000; ++i) {
    // Sizes run through multiples of 37 modulo 300, and every 500th frame gets 20000 more, so
    // small and large frames mix. Frame 0 has 20000 bytes, frame 1 has 37, and frame 300 has none,
    // since 11100 is a multiple of 300.
    std::size_t n = (i * 37) % 300 + (i % 500 == 0 ? 20000 : 0);
    sizes.push_back(n);
    // Starting the pattern at i shifts it by one letter per frame, which makes bytes taken from a
    // neighbouring frame visible in the comparison.
    for (std::size_t j = 0; j < n; ++j) data.push_back(static_cast<char>('a' + (i + j) % 26));
  }
  ScriptedSocket script;
  for (std::size_t at = 0; at < data.size(); at += 5000) script.then(data.substr(at, 5000));
  Buffered s(std::move(script));
  auto frames = rt.block_on(read_frames(s, sizes));
  ASSERT_EQ(frames.size(), sizes.size());
  std::string joined;
  // The contents are looked at only now, after the last read, so a frame whose storage was
  // overwritten by a later read would spoil the joined text.
  for (auto& f : frames) {
    ASSERT_TRUE(f);
    joined += text(*f);
  }
  EXPECT_EQ(joined, data);
}

// Reads a frame of 8000 bytes, keeps it or not, then a frame of 300 that needs
// a fresh buffer: whether the second frame starts where the first one did.
Awaitable<bool> second_frame_reuses_the_buffer(bool keep_first) {
  ScriptedSocket script;
  script.then(std::string(8192, 'a')).then(std::string(200, 'b'));
  Buffered s(std::move(script));
  auto first = co_await s.read(8000);
  // Only the address is remembered. It is compared later and never read through, so it may outlive
  // the frame.
  const std::uint8_t* first_at = first->data();
  // Assigning empty Bytes gives up the view of the buffer before the second read, which is what
  // allows the storage to be used again.
  if (!keep_first) first = Bytes();
  auto second = co_await s.read(300);
  EXPECT_EQ(text(*second), std::string(192, 'a') + std::string(108, 'b'));
  if (keep_first) {
    EXPECT_EQ(text(*first), std::string(8000, 'a'));
  }
  co_return second->data() == first_at;
}

// With the first frame dropped, the second starts at the same address; with it kept, the storage
// is still in use and the second frame must lie elsewhere.
TEST(BufferedSocket, ABufferNoFrameSeesAnyMoreIsUsedAgain) {
  Runtime rt;
  EXPECT_TRUE(rt.block_on(second_frame_reuses_the_buffer(false)));
  EXPECT_FALSE(rt.block_on(second_frame_reuses_the_buffer(true)));
}

// Returns the write count together with the flush result; the count is taken after the flush has
// finished.
Awaitable<std::pair<vorn_core::net::socket::IoResult<void>, int>> flush_and_count(Buffered& s) {
  auto r = co_await s.flush();
  co_return std::pair{std::move(r), s.socket().write_calls};
}

void append(Buffered& s, std::string_view data) {
  auto& v = s.write_buffer_mut().buf_mut();
  v.insert(v.end(), data.begin(), data.end());
  // The mark is moved after the bytes are in the vector. The order matters: a mark beyond the
  // contents is fatal, as WriteBufferInvariantsAreFatal shows with a mark of 1 on a fresh buffer.
  s.write_buffer_mut().set_bytes_written(v.size());
}

// The socket accepts at most 3 bytes per call, so 10 bytes go out as 3, 3, 3 and 1: four writes,
// followed by a single flush of the socket.
TEST(BufferedSocket, FlushLoopsOverPartialWritesAndReusesTheBuffer) {
  Runtime rt;
  ScriptedSocket script;
  script.write_limit = 3;
  Buffered s(std::move(script));
  // Taken before anything is appended, to compare at the end: a flush empties the vector but must
  // keep its allocation.
  const std::size_t capacity = s.write_buffer().capacity();
  append(s, "0123456789");
  auto [r, writes] = rt.block_on(flush_and_count(s));
  ASSERT_TRUE(r);
  EXPECT_EQ(writes, 4);
  EXPECT_EQ(std::string(s.socket().written.begin(), s.socket().written.end()), "0123456789");
  EXPECT_EQ(s.socket().flush_calls, 1);
  EXPECT_EQ(s.write_buffer().bytes_written(), 0u);
  EXPECT_EQ(s.write_buffer().bytes_flushed(), 0u);
  EXPECT_TRUE(s.write_buffer().is_empty());
  auto& v = s.write_buffer_mut().buf_mut();
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), capacity);
}

TEST(BufferedSocket, EmptyFlushOnlyFlushesTheSocket) {
  Runtime rt;
  Buffered s{ScriptedSocket{}};
  auto [r, writes] = rt.block_on(flush_and_count(s));
  ASSERT_TRUE(r);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(s.socket().flush_calls, 1);
}

// A failed write ends the flush before the socket itself is flushed, and the bytes not yet
// accepted remain available through get().
TEST(BufferedSocket, AFailedFlushKeepsTheUnsentBytes) {
  Runtime rt;
  ScriptedSocket script;
  script.write_error = std::make_error_code(std::errc::broken_pipe);
  Buffered s(std::move(script));
  append(s, "abc");
  auto [r, writes] = rt.block_on(flush_and_count(s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), std::errc::broken_pipe);
  EXPECT_EQ(s.socket().flush_calls, 0);
  auto unsent = s.write_buffer().get();
  EXPECT_EQ(std::string(unsent.begin(), unsent.end()), "abc");
}

TEST(BufferedSocket, ASocketTakingNothingFailsTheFlushInsteadOfSpinning) {
  Runtime rt;
  ScriptedSocket script;
  // A write that succeeds with zero bytes makes no progress. The flush has to report WriteZero
  // after that one call, since repeating it could go on forever.
  script.write_limit = 0;
  Buffered s(std::move(script));
  append(s, "abc");
  auto [r, writes] = rt.block_on(flush_and_count(s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), vorn_core::io::error::ErrorKind::WriteZero);
  EXPECT_EQ(writes, 1);
}

TEST(BufferedSocket, WriteBufferInvariantsAreFatal) {
  vorn_core::net::socket::buffered::WriteBuffer w;
  EXPECT_THROW(w.set_bytes_written(1), vorn_support::Fatal);
  vorn_core::net::socket::buffered::WriteBuffer w2;
  auto& v = w2.buf_mut();
  v.push_back(1);
  w2.set_bytes_written(1);
  try {
    // One byte is written and two are consumed, which would put the flushed mark past the written
    // mark.
    w2.consume(2);
    FAIL();
  } catch (const vorn_support::Fatal& e) {
    EXPECT_STREQ(e.what(), "assertion failed: new_bytes_flushed <= self.bytes_written");
  }
}

// A length-prefixed frame: one byte of length, then that many bytes.
vorn_core::error::Result<Framing<std::string>> length_prefixed(ReadBuffer& buf) {
  auto got = buf.received();
  // NeedBytes states the size of the whole frame counted from its start, including what has
  // already arrived. For "\x02h" the total is 3 although two bytes are present.
  if (got.empty()) return NeedBytes{1};
  // The offending byte is not consumed, so running the rule again on the same buffer gives the
  // same error.
  if (got[0] == 0xFF) return std::unexpected(Error::protocol("bad length"));
  std::size_t total = 1 + got[0];
  if (got.size() < total) return NeedBytes{total};
  // Nothing is removed until the frame is complete; that is what lets the rule be run from the
  // start each time more bytes arrive.
  buf.discard(1);
  return text(buf.take(total - 1));
}

Awaitable<std::vector<vorn_core::error::Result<std::string>>> read_prefixed(Buffered& s, int count) {
  std::vector<vorn_core::error::Result<std::string>> out;
  // Errors do not stop the loop, so the list has count entries, one per call.
  for (int i = 0; i < count; ++i) out.push_back(co_await s.try_read(length_prefixed));
  co_return out;
}

TEST(BufferedSocket, TryReadRunsAFramingRuleUntilItIsDone) {
  Runtime rt;
  ScriptedSocket script;
  // The second chunk needs an explicit length because it contains a zero byte. It completes "hi",
  // then supplies a zero length for an empty frame, then the 0xFF that the rule refuses.
  script.then("\x02h").then(std::string_view("i\x00\xFF", 3)).then_eof();
  Buffered s(std::move(script));
  auto r = rt.block_on(read_prefixed(s, 3));
  ASSERT_TRUE(r[0] && r[1]);
  EXPECT_EQ(*r[0], "hi");
  EXPECT_EQ(*r[1], "");
  ASSERT_FALSE(r[2]);
  EXPECT_EQ(r[2].error().display(), "encountered unexpected or invalid data: bad length");
}

// Polls before each read and awaits only for a frame that is not all there;
// records which way each frame came.
Awaitable<std::vector<std::string>> read_polled(Buffered& s, int count) {
  std::vector<std::string> out;
  // A named copy, so that the poll and the awaited read are given the same rule object.
  auto rule = length_prefixed;
  for (int i = 0; i < count; ++i) {
    auto polled = s.poll_read(rule);
    if (!polled) {
      out.push_back("error: " + polled.error().display());
      continue;
    }
    if (auto* ready = std::get_if<std::string>(&*polled)) {
      out.push_back("polled " + *ready);
      continue;
    }
    // The poll consumed nothing from the incomplete frame, so the awaited read runs the rule from
    // the frame's first byte.
    auto waited = co_await s.try_read(rule);
    out.push_back("needed " + std::to_string(std::get<NeedBytes>(*polled).total) + ", awaited " +
                  (waited ? *waited : "error: " + waited.error().display()));
  }
  co_return out;
}

TEST(BufferedSocket, PollReadTakesBufferedFramesWithoutTouchingTheSocket) {
  Runtime rt;
  ScriptedSocket script;
  // Two frames and the start of a third arrive in one read.
  script.then("\x01" "a" "\x01" "b" "\x02" "c").then("d").then("\xFF");
  Buffered s(std::move(script));
  auto r = rt.block_on(read_polled(s, 5));
  const std::string bad = "error: encountered unexpected or invalid data: bad length";
  // The third frame reports 3 because "\x02c" holds two of its three bytes. The last entry has no
  // "needed" part: the refused 0xFF is still buffered, so the fifth poll fails at once without a
  // read.
  EXPECT_EQ(r, (std::vector<std::string>{"needed 1, awaited a", "polled b", "needed 3, awaited cd",
                                         "needed 1, awaited " + bad, bad}));
  // One read per await that had to wait, none for the polled frame.
  EXPECT_EQ(s.socket().read_calls, 3);
}

Awaitable<std::string> read_after_boxing(Buffered s) {
  auto first = co_await s.read(2);
  // boxed() consumes s. The frame read before it must stay valid, and the three bytes left over
  // must move to the boxed socket, since the script has no further chunk to supply them.
  auto boxed = std::move(s).boxed();
  auto second = co_await boxed.read(3);
  co_return text(*first) + "|" + text(*second);
}

TEST(BufferedSocket, BoxedKeepsBufferedBytesIntoInnerDropsThem) {
  Runtime rt;
  ScriptedSocket script;
  script.then("abcde");
  EXPECT_EQ(rt.block_on(read_after_boxing(Buffered(std::move(script)))), "ab|cde");

  ScriptedSocket script2;
  script2.then("abcde").then("fg");
  Buffered s(std::move(script2));
  auto frames = rt.block_on(read_frames(s, {2}));
  ScriptedSocket inner = std::move(s).into_inner();
  Buffered again(std::move(inner));
  auto next = rt.block_on(read_frames(again, {2}));
  ASSERT_TRUE(next[0]);
  EXPECT_EQ(text(*next[0]), "fg");  // "cde" went with the old buffers
}

TEST(BufferedSocket, IntoPartsHandsOverWhatTheBuffersHeld) {
  Runtime rt;
  ScriptedSocket script;
  script.then("abcde").then("fg");
  Buffered s(std::move(script));
  auto frames = rt.block_on(read_frames(s, {2}));
  append(s, "xyz");
  auto parts = std::move(s).into_parts();
  EXPECT_EQ(text(parts.unread), "cde");  // received, never read: the caller decides
  EXPECT_EQ(parts.unsent, 3u);
  Buffered again(std::move(parts.socket));
  auto next = rt.block_on(read_frames(again, {2}));
  ASSERT_TRUE(next[0]);
  EXPECT_EQ(text(*next[0]), "fg");
}

// A frame's announced length costs memory only as its bytes arrive.
TEST(BufferedSocket, TheBufferGrowsAsBytesArrive) {
  Runtime rt;
  ScriptedSocket script;
  script.then(std::string(100, 'a'));
  Buffered s(std::move(script));
  auto frames = rt.block_on(read_frames(s, {std::size_t{1} << 30}));
  ASSERT_FALSE(frames[0]);
  EXPECT_EQ(s.read_buffer().len(), 100u);
  EXPECT_LE(s.read_buffer().capacity(), 2 * vorn_core::net::socket::buffered::kDefaultBufSize);
}

// Over a real connection: the peer sends part of a frame and closes.
struct ReadFrame {
  using Output = vorn_core::error::Result<Bytes>;
  std::size_t n;
  // The coroutine reads n through this, so the ReadFrame has to stay alive until the awaitable
  // finishes. The buffered socket is a local of the coroutine and goes away with it.
  Awaitable<Output> with_socket(StreamSocket socket) && {
    BufferedSocket<StreamSocket> s(std::move(socket));
    co_return co_await s.read(n);
  }
};

TEST(BufferedSocket, PeerClosingMidFrameOverTcp) {
  Runtime rt;
  vorn_test::TcpPeer peer(rt.context(), "127.0.0.1");
  ASSERT_TRUE(peer.ok);
  peer.serve(vorn_test::PeerScript::SendThenClose, {'a', 'b', 'c'});
  auto r = rt.block_on(vorn_core::net::socket::connect_tcp("127.0.0.1", peer.port(), ReadFrame{10}));
  // There are two layers of result: the outer one says whether the connection was made, the inner
  // one is what ReadFrame returned.
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().display(), "error communicating with database: expected to read 10 bytes, got 3 bytes at EOF");
}

}  // namespace
