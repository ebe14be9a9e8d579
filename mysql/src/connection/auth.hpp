#pragma once
// What each authentication plug-in sends and answers during the connection
// phase.
//
//   scramble(plugin, stream, password, nonce)   the authentication response:
//     mysql_native_password  SHA1(pw) XOR SHA1(nonce + SHA1(SHA1(pw)))   20 bytes
//     caching_sha2_password  SHA256(pw) XOR SHA256(SHA256(SHA256(pw)) + nonce)   32 bytes
//     sha256_password        over TLS the password and a NUL; otherwise the
//                            single byte 0x01, the request for the server's
//                            public key (which the server answers with a key
//                            packet that handle() takes)
//     mysql_clear_password   the password and a NUL
//   handle(plugin, stream, packet, password, nonce)   a plug-in's own packet
//     during authentication; true when it ends authentication, false when the
//     next packet is to be read:
//     caching_sha2 0x01 0x03  fast authentication passed; the server's OK
//                             follows, so: false (read on)
//     caching_sha2 0x01 0x04  full authentication: the password through
//                             encrypt_rsa (key request 0x02), false
//     sha256 0x01 + PEM key   the password encrypted with that key, false
//   encrypt_rsa(stream, code, password, nonce)   over TLS the password and a
//     NUL; otherwise asks for the key (a packet holding `code`), reads it (the
//     bytes after the packet's first) and returns the password and its NUL
//     XOR the nonce, encrypted with RSA-OAEP (SHA-1, MGF1 with SHA-1).
// Every packet written continues the connection phase's sequence.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/net/socket/mod.hpp"
#include "core/src/rt/asio.hpp"
#include "mysql/src/connection/stream.hpp"
#include "mysql/src/protocol/auth.hpp"

namespace vorn_mysql::connection::auth {

using protocol::auth::AuthPlugin;
using protocol::auth::Nonce;
using Stream = stream::MySqlStream<vorn_core::net::socket::BoxedSocket>;

[[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<std::vector<std::uint8_t>>> scramble(
    AuthPlugin plugin, Stream& stream, std::string password, Nonce nonce);

[[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<bool>> handle(AuthPlugin plugin, Stream& stream,
                                                                            stream::Packet packet,
                                                                            std::string password, Nonce nonce);

[[nodiscard]] vorn_core::rt::Awaitable<vorn_core::error::Result<std::vector<std::uint8_t>>> encrypt_rsa(
    Stream& stream, std::uint8_t key_request, std::string password, Nonce nonce);

std::vector<std::uint8_t> scramble_sha1(std::string_view password, const Nonce& nonce);
std::vector<std::uint8_t> scramble_sha256(std::string_view password, const Nonce& nonce);
// The password's bytes and a NUL.
std::vector<std::uint8_t> to_asciz(std::string_view password);
// bytes[i] ^= key[i % key.size()]; an empty key changes nothing. (The
// operation the protocol calls xor_eq; that name is a C++ operator token.)
void xor_assign(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> key);
// `plain` encrypted with the RSA public key in `pem` (a SubjectPublicKeyInfo
// in PEM); a key that is not UTF-8 or not such a key, or plain bytes too long
// for it, is Error::Protocol with the decoder's or the cipher's text.
[[nodiscard]] vorn_core::error::Result<std::vector<std::uint8_t>> rsa_encrypt(std::span<const std::uint8_t> pem,
                                                                              std::span<const std::uint8_t> plain);

}  // namespace vorn_mysql::connection::auth
