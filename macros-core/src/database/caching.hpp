#pragma once
// The blocking describe of a database type (its DatabaseExt::describe_blocking):
// one open connection per database URL text, kept for the life of the compiler
// process, and the describe run to completion on DESCRIBE_RUNTIME (lib.hpp).
//
//   describe(sql, url)   under the cache's lock, on DESCRIBE_RUNTIME: the
//       connection of that URL text (opened through the core's connect from
//       the text when there is none yet; a failed connect inserts nothing),
//       then the statement described on it. Two spellings of one URL (the
//       query keys in another order, say) are two texts: two connections.
//
// A connection stays open between expansions, so the server may drop it (a
// restart, its idle timeout). A describe that fails because the connection
// itself is broken (the stream's first I/O failure, kept by the stream)
// takes that connection out of the map, so the next expansion connects again
// instead of every later expansion of the process failing with the same
// error. A describe that the server refused (a syntax error, an unknown
// table) leaves its connection in the map: the connection is fine.
//
// The lock is marked failed when a fatal condition unwinds through it (the
// runtime failing to start, a fatal condition inside the driver): the map may
// be half-updated and a connection may be in the middle of a reply, so from
// then on every describe of the process stops with the fatal "previous panic
// in describe call".
//
// Lock order of a query expansion: the METADATA lock first, held to the end
// (query/metadata.hpp); under it, one after the other and never two at once,
// the workspace-root lock of a record, the OFFLINE_DATA_CACHE lock
// (query/data.hpp) or this cache's lock. This lock is held across the whole
// asynchronous run, so the describes of one process never overlap and a
// connection serves one describe at a time.
//
// C is a connection type of the core (vorn_core::connection::Connection) with
//   typename C::Describe
//   Awaitable<Result<Describe>> describe(std::string_view sql)   (sql borrowed)
//   bool is_broken() const
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/src/connection.hpp"
#include "core/src/error.hpp"
#include "core/src/rt/awaitable.hpp"
#include "macros-core/src/database/mod.hpp"
#include "macros-core/src/lib.hpp"
#include "support/fatal.hpp"
#include "support/mutex.hpp"

namespace vorn_macros_core::database::caching {

// The fatal message of a describe after the lock was marked failed (the lock
// error's debug form follows the colon).
inline constexpr const char* PREVIOUS_PANIC = "previous panic in describe call: PoisonError { .. }";

template <class C>
class CachingDescribeBlocking {
  static_assert(vorn_core::connection::Connection<C>);

 public:
  using Describe = typename C::Describe;

  vorn_core::error::Result<Describe> describe(std::string_view sql, std::string_view database_url) {
    auto connections = connections_.lock();
    if (connections.found_failed()) vorn_support::fatal(PREVIOUS_PANIC);
    return block_on(run(*connections, std::string(sql), std::string(database_url)));
  }

 private:
  using Map = std::map<std::string, C, std::less<>>;

  // The text and the URL are this frame's own: the connect and the describe
  // borrow them until they complete.
  static vorn_core::rt::Awaitable<vorn_core::error::Result<Describe>> run(Map& connections, std::string sql,
                                                                          std::string database_url) {
    auto found = connections.find(database_url);
    if (found == connections.end()) {
      auto connecting = vorn_core::connection::connect<C>(database_url);
      auto connected = co_await std::move(connecting);
      if (!connected) co_return std::unexpected(std::move(connected).error());
      found = connections.emplace(database_url, std::move(*connected)).first;
    }
    C& connection = found->second;
    auto describing = connection.describe(sql);
    auto described = co_await std::move(describing);
    if (!described && connection.is_broken()) connections.erase(found);
    co_return described;
  }

  vorn_support::Mutex<Map> connections_;
};

}  // namespace vorn_macros_core::database::caching
