/*
 * Opens a connection and carries it through authentication. MySqlConnection::establish resolves
 * the options into a DoHandshake, hands that to the socket layer to run on a Unix or TCP socket,
 * and wraps the resulting stream in a connection with an empty statement cache. Once the handshake
 * response is out, authenticate() loops over the server's packets until one settles the matter.
 * The options are borrowed throughout, so they must outlive the awaited call.
 */
#include "mysql/src/connection/establish.hpp"

#include <charconv>

#include "core/src/common/statement_cache.hpp"
#include "core/src/log.hpp"
#include "core/src/net/socket/mod.hpp"
#include "mysql/src/connection/mod.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_mysql::connection::establish {

using protocol::auth::AuthPlugin;
using protocol::auth::Nonce;

// "10.11" gives 10, 11, 0: the loop breaks when no dot is left, and the untouched parts keep their
// zero.
ServerVersion parse_server_version(std::string_view text) {
  std::uint16_t parts[3] = {0, 0, 0};
  for (std::uint16_t& part : parts) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint16_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The end check demands that the whole piece is digits, because from_chars alone would accept
    // the 36 of "36-log". A number above 65535 sets ec and also becomes 0.
    part = (ec == std::errc() && end == piece.data() + piece.size() && !piece.empty()) ? value : 0;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return ServerVersion{parts[0], parts[1], parts[2]};
}

Error unexpected_packet(std::uint8_t first) {
  return VORN_PROTOCOL_ERROR(ESTABLISH_MODULE, "unexpected packet 0x{:02x} during authentication", first);
}

Awaitable<Result<void>> authenticate(BoxedStream& stream, const options::MySqlConnectOptions& options,
                                     std::optional<AuthPlugin> plugin, Nonce nonce) {
  for (;;) {
    auto read = stream.recv_packet();
    CO_TRY_LET(packet, co_await std::move(read));
    const std::uint8_t first = packet.byte_at(0).value_or(0);
    // 0x00 is the OK packet; it is still decoded, so a malformed one fails the login instead of
    // passing for success.
    if (first == 0x00) {
      CO_TRY_VOID(std::move(packet).ok());
      co_return Result<void>{};
    }
    if (first == 0xFE) {
      // The cleartext option goes into the decoding, so a switch to the clear-text plug-in can be
      // refused before any answer is built.
      CO_TRY_LET(request, std::move(packet).template decode_with<protocol::connect::auth_switch::AuthSwitchRequest>(
                              options.allow_cleartext_password()));
      plugin = request.plugin;
      // The server verifies every later step of this plug-in (the RSA
      // exchange after 0x01 0x04 too) with the switch's nonce.
      nonce = Nonce{std::move(request.data), vorn_core::bytes::Bytes()};
      // Without a password the answer is empty: a scramble of the empty text
      // is refused by servers for an account that has no password.
      std::vector<std::uint8_t> answer;
      if (options.password()) {
        auto scramble = auth::scramble(*plugin, stream, *options.password(), nonce);
        CO_TRY_ASSIGN(answer, co_await std::move(scramble));
      }
      CO_TRY_VOID(stream.write_packet(protocol::connect::auth_switch::AuthSwitchResponse{answer}));
      auto sent = stream.flush();
      CO_TRY_VOID(co_await std::move(sent));
      // The answer to a switch is not the verdict: the server may follow with OK, plug-in data or
      // another switch.
      continue;
    }
    // Plug-in data can be answered only with both a known plug-in and a password.
    if (!plugin || !options.password()) co_return std::unexpected(unexpected_packet(first));
    auto step = auth::handle(*plugin, stream, std::move(packet), *options.password(), nonce);
    CO_TRY_LET(done, co_await std::move(step));
    if (done) co_return Result<void>{};
  }
}

Result<DoHandshake> DoHandshake::create(const options::MySqlConnectOptions& options) {
  // Names are resolved before any socket is opened, so an unknown character set or collation fails
  // without network traffic.
  const auto charset = TRY(collation::charset_from_str(options.charset()));
  collation::Collation chosen = collation::default_collation(charset);
  if (options.collation()) chosen = TRY(collation::collation_from_str(*options.collation()));
  using options::MySqlSslMode;
  // Neither of these modes insists on TLS, so the password could travel readable. This only logs;
  // the connection attempt goes on.
  if (options.allow_cleartext_password() &&
      (options.ssl_mode() == MySqlSslMode::Disabled || options.ssl_mode() == MySqlSslMode::Preferred)) {
    vorn_core::log::emit(vorn_core::log::Level::Warn, ESTABLISH_MODULE,
                         "Security warning: sending cleartext passwords without requiring SSL");
  }
  return DoHandshake(options, charset, chosen);
}

}  // namespace vorn_mysql::connection::establish

namespace vorn_mysql::connection {

namespace {

// The socket of the options, handed to the connection phase.
vorn_core::rt::Awaitable<vorn_core::error::Result<establish::DoHandshake::Output>> open_and_handshake(
    const options::MySqlConnectOptions& options, establish::DoHandshake handshake) {
  // A configured socket path wins over host and port, which are then ignored.
  if (options.socket()) {
    auto connect = vorn_core::net::socket::connect_uds(options.socket()->string(), std::move(handshake));
    co_return co_await std::move(connect);
  }
  auto connect = vorn_core::net::socket::connect_tcp(options.host(), options.port(), std::move(handshake));
  co_return co_await std::move(connect);
}

}  // namespace

vorn_core::rt::Awaitable<vorn_core::error::Result<MySqlConnection>> MySqlConnection::establish(
    const options::MySqlConnectOptions& options) {
  CO_TRY_LET(handshake, establish::DoHandshake::create(options));
  auto open = open_and_handshake(options, std::move(handshake));
  CO_TRY_LET(opened, co_await std::move(open));
  // Two results are nested: the outer one, unwrapped above, tells whether the socket was opened,
  // and this inner one whether the handshake succeeded.
  CO_TRY_LET(stream, std::move(opened));
  auto inner = std::make_unique<MySqlConnectionInner>(MySqlConnectionInner{
      std::move(stream), 0, {},
      vorn_core::common::statement_cache::StatementCache<CachedStatement>(options.statement_cache_capacity()),
      options.log_settings()});
  co_return MySqlConnection(std::move(inner));
}

}  // namespace vorn_mysql::connection

#pragma GCC diagnostic pop
