#include "mysql/src/options/connect.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/src/executor.hpp"
#include "mysql/src/connection/mod.hpp"
#include "support/co_try.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_mysql::options::connect {

namespace {

using collation::CharSet;

// The character sets in which a multi-byte character may end in 0x5C.
bool backslash_may_trail(CharSet charset) {
  switch (charset) {
    case CharSet::big5:
    case CharSet::cp932:
    case CharSet::gb18030:
    case CharSet::gbk:
    case CharSet::sjis:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (const char c : text) {
    if (c == '\'' || c == '\\') out.push_back(c);
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

vorn_core::error::Result<std::optional<std::string>> session_statement(const MySqlConnectOptions& options,
                                                                       CharSet charset,
                                                                       collation::Collation collation) {
  std::vector<std::string_view> modes;
  if (options.concat_pipes_mode()) modes.push_back("PIPES_AS_CONCAT");
  if (options.engine_substitution_off()) modes.push_back("NO_ENGINE_SUBSTITUTION");

  std::vector<std::string> items;
  if (!modes.empty()) items.push_back(fmt::format("sql_mode=(SELECT CONCAT(@@sql_mode, ',{}'))", fmt::join(modes, ",")));
  if (const auto& zone = options.timezone()) {
    const bool ascii = std::all_of(zone->begin(), zone->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && backslash_may_trail(charset)) {
      return std::unexpected(vorn_core::error::Error::config(fmt::format(
          "time zone {} has bytes outside ASCII, which the character set {} cannot carry safely in the session "
          "statement",
          vorn_core::error::debug_quote(*zone), collation::as_str(charset))));
    }
    items.push_back("time_zone=" + string_literal(*zone));
  }
  if (options.send_charset_names()) {
    items.push_back(fmt::format("NAMES {} COLLATE {}", collation::as_str(charset), collation::as_str(collation)));
  }
  if (items.empty()) return std::optional<std::string>();
  return std::optional<std::string>(fmt::format("SET {};", fmt::join(items, ",")));
}

}  // namespace vorn_mysql::options::connect

namespace vorn_mysql::options {

vorn_core::rt::Awaitable<vorn_core::error::Result<connection::MySqlConnection>> MySqlConnectOptions::connect() const {
  auto open = connection::MySqlConnection::establish(*this);
  CO_TRY_LET(conn, co_await std::move(open));
  // On any error below the connection is dropped here, with this frame, so its
  // socket is closed before the caller sees the error.
  CO_TRY_LET(statement, connect::session_statement(*this, conn.stream().charset, conn.stream().collation));
  if (statement) {
    auto run = vorn_core::executor::execute(conn, vorn_core::executor::Sql(*statement));
    CO_TRY_VOID(co_await std::move(run));
  }
  co_return std::move(conn);
}

}  // namespace vorn_mysql::options

#pragma GCC diagnostic pop
