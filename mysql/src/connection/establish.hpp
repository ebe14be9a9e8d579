#pragma once
// The connection phase, run by DoHandshake on a freshly connected socket:
//
//   server  greeting (Handshake, id 0)
//   client  [SslRequest, id 1; TLS handshake]          when TLS is chosen (tls.hpp)
//   client  HandshakeResponse (the next id)            user, scramble, database, plug-in
//   server  OK                                          authenticated
//         | ERR                                         the server's Error::Database
//         | AuthSwitchRequest 0xFE -> client AuthSwitchResponse   (plug-in and nonce change)
//         | plug-in data (0x01 ...) -> auth::handle                (caching_sha2, sha256)
//   ... until OK or ERR.
//
// The sequence id runs on through the whole phase. The stream owns the socket
// from the start; on any error it is dropped, and the socket closed with it.
//
// Mended from the plain protocol description: a greeting naming
// mysql_clear_password is refused before anything is written (it would send
// the password in clear); after a switch, later steps of that plug-in use the
// switch's nonce; a switch while the options hold no password answers with
// an empty response.
#include <optional>
#include <string_view>
#include <utility>

#include "core/src/error.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"
#include "mysql/src/collation.hpp"
#include "mysql/src/connection/auth.hpp"
#include "mysql/src/connection/stream.hpp"
#include "mysql/src/connection/tls.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/src/protocol/auth.hpp"
#include "mysql/src/protocol/connect/auth_switch.hpp"
#include "mysql/src/protocol/connect/handshake.hpp"
#include "mysql/src/protocol/connect/handshake_response.hpp"
#include "support/co_try.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_mysql::connection::establish {

using stream::ServerVersion;
using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::net::socket::BoxedSocket;
using vorn_core::rt::Awaitable;
using BoxedStream = stream::MySqlStream<BoxedSocket>;

inline constexpr std::string_view ESTABLISH_MODULE = "vorn_mysql::connection::establish";

// The version text's first three pieces split at ".", each an unsigned 16-bit
// decimal number or 0 (missing or not a number): "8.0.36-0ubuntu" gives 8, 0, 0.
ServerVersion parse_server_version(std::string_view text);

// Error::Protocol "unexpected packet 0x{first:02x} during authentication".
Error unexpected_packet(std::uint8_t first);

// The authentication rounds after the handshake response, until OK or ERR.
// `nonce` and `plugin` are the greeting's; a switch replaces both.
[[nodiscard]] Awaitable<Result<void>> authenticate(BoxedStream& stream, const options::MySqlConnectOptions& options,
                                                   std::optional<protocol::auth::AuthPlugin> plugin,
                                                   protocol::auth::Nonce nonce);

class DoHandshake {
 public:
  using Output = Result<BoxedStream>;

  // Resolves the character set and collation of the options (a configuration
  // error when unknown). The options are borrowed for the whole phase.
  [[nodiscard]] static Result<DoHandshake> create(const options::MySqlConnectOptions& options);

  template <class S>
  Awaitable<Output> with_socket(S socket) && {
    auto run = std::move(*this).do_handshake(std::move(socket));
    co_return co_await std::move(run);
  }

  template <class S>
  Awaitable<Output> do_handshake(S socket) &&;

  const options::MySqlConnectOptions& options() const { return *options_; }
  collation::CharSet charset() const { return charset_; }
  collation::Collation collation() const { return collation_; }

 private:
  DoHandshake(const options::MySqlConnectOptions& options, collation::CharSet charset, collation::Collation collation)
      : options_(&options), charset_(charset), collation_(collation) {}

  const options::MySqlConnectOptions* options_;
  collation::CharSet charset_;
  collation::Collation collation_;
};

// The response, the greeting's plug-in and its nonce are sent; everything up
// to here is generic over the socket so that any socket (a test's or a fuzz
// target's) can stand under it.
template <class S>
Awaitable<Result<BoxedStream>> DoHandshake::do_handshake(S socket) && {
  using protocol::auth::AuthPlugin;
  const options::MySqlConnectOptions& options = *options_;
  auto plain = stream::MySqlStream<S>::with_socket(charset_, collation_, options, std::move(socket));

  auto read_greeting = plain.recv_packet();
  CO_TRY_LET(greeting_packet, co_await std::move(read_greeting));
  CO_TRY_LET(greeting, std::move(greeting_packet).template decode<protocol::connect::handshake::Handshake>());
  plain.server_version = parse_server_version(greeting.server_version);
  plain.capabilities &= greeting.server_capabilities;
  plain.capabilities |= protocol::capabilities::Capabilities::PROTOCOL_41;

  // The clear-text plug-in would put the password in clear into the
  // response: refused before anything is written, as a switch to it is.
  if (greeting.auth_plugin == AuthPlugin::MySqlClearPassword && !options.allow_cleartext_password()) {
    co_return std::unexpected(protocol::connect::auth_switch::cleartext_disabled());
  }

  auto upgrade = tls::maybe_upgrade(std::move(plain), options);
  CO_TRY_LET(stream, co_await std::move(upgrade));

  std::optional<std::vector<std::uint8_t>> response;
  if (greeting.auth_plugin && options.password()) {
    auto scramble = auth::scramble(*greeting.auth_plugin, stream, *options.password(), greeting.auth_plugin_data);
    CO_TRY_LET(scrambled, co_await std::move(scramble));
    response = std::move(scrambled);
  }
  protocol::connect::handshake_response::HandshakeResponse hello;
  hello.collation = static_cast<std::uint8_t>(stream.collation);
  hello.max_packet_size = tls::MAX_PACKET_SIZE;
  hello.username = options.username();
  if (options.database()) hello.database = std::string_view(*options.database());
  hello.auth_plugin = greeting.auth_plugin;
  if (response) hello.auth_response = std::span<const std::uint8_t>(*response);
  CO_TRY_VOID(stream.write_packet(hello));
  auto sent = stream.flush();
  CO_TRY_VOID(co_await std::move(sent));

  auto rounds = authenticate(stream, options, greeting.auth_plugin, greeting.auth_plugin_data);
  CO_TRY_VOID(co_await std::move(rounds));
  co_return std::move(stream);
}

}  // namespace vorn_mysql::connection::establish

#pragma GCC diagnostic pop
