/*
 * Computes what the client sends to prove its password, from hash scrambles to an RSA-encrypted
 * password. scramble() builds the first response for a plug-in, and handle() then answers the
 * packets that plug-in gets back, with the same password and nonce. The two are tied for
 * sha256_password: without TLS scramble() returns just the key request, and handle() encrypts once
 * the key arrives. caching_sha2_password instead goes through encrypt_rsa(), which asks for the
 * key and reads it within one step. The coroutines take the password by value and wipe that copy
 * when their frame ends.
 */
#include "mysql/src/connection/auth.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include "core/src/ext/digest.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/net/tls/tls_client.hpp"

// g++ 12 takes the release of an Asio coroutine frame (aligned allocation,
// sized delete) for a mismatched pair when it inlines a coroutine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn_mysql::connection::auth {

namespace {

using vorn_core::error::Error;
using vorn_core::error::Result;
using vorn_core::rt::Awaitable;
namespace digest = vorn_core::ext::digest;

constexpr const char* CONN_AUTH_MODULE = "vorn_mysql::connection::auth";

// The password's copies are wiped when released.
struct WipeText {
  // A reference, so the guard has to be declared after the string it wipes and in the same or an
  // inner scope: it is then destroyed first, while the buffer still exists.
  std::string& text;
  ~WipeText() {
    // OPENSSL_cleanse is used because a plain memset just before release may be dropped by the
    // optimizer. It covers the buffer the string holds now, not one left behind by an earlier
    // reallocation.
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};
struct WipeBytes {
  std::vector<std::uint8_t>& bytes;
  ~WipeBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

struct PKeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BioFreeAuth {
  void operator()(BIO* p) const { BIO_free(p); }
};

// Takes its text from OpenSSL's error queue, with `fallback` as the substitute wording, so it has
// to be called right after the failing OpenSSL call.
Error rsa_error(std::string_view fallback) {
  return VORN_PROTOCOL_ERROR(CONN_AUTH_MODULE, "{}", vorn_core::net::tls::tls_client::take_openssl_errors(fallback));
}

template <std::size_t N>
std::vector<std::uint8_t> xor_digests(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b) {
  std::vector<std::uint8_t> out(a.begin(), a.end());
  for (std::size_t i = 0; i < N; ++i) out[i] ^= b[i];
  return out;
}

}  // namespace

// The server stores SHA1(SHA1(password)), which is h2, so it can compute the same mask, XOR it off
// to get h1 back, and check that SHA1(h1) equals h2. The nonce makes the response differ for each
// connection.
std::vector<std::uint8_t> scramble_sha1(std::string_view password, const Nonce& nonce) {
  const auto h1 = digest::sha1(password);
  const auto h2 = digest::sha1(std::span<const std::uint8_t>(h1));
  digest::Hasher h3(digest::Algorithm::Sha1);
  // The nonce goes in before the double hash here, while scramble_sha256 feeds the double hash
  // first. Swapping either order yields a response the server rejects.
  h3.update(nonce.first.span());
  h3.update(nonce.second.span());
  h3.update(std::span<const std::uint8_t>(h2));
  const std::string d3 = h3.finish();
  digest::Sha1Digest mask{};
  // finish() returns the digest as a string of raw bytes; the copy gives it the fixed-size type
  // xor_digests needs, so both operands have the same length.
  std::copy(d3.begin(), d3.end(), mask.begin());
  return xor_digests(h1, mask);
}

std::vector<std::uint8_t> scramble_sha256(std::string_view password, const Nonce& nonce) {
  const auto d1 = digest::sha256(password);
  const auto d2 = digest::sha256(std::span<const std::uint8_t>(d1));
  digest::Hasher d3(digest::Algorithm::Sha256);
  d3.update(std::span<const std::uint8_t>(d2));
  d3.update(nonce.first.span());
  d3.update(nonce.second.span());
  const std::string h = d3.finish();
  digest::Sha256Digest mask{};
  std::copy(h.begin(), h.end(), mask.begin());
  return xor_digests(d1, mask);
}

std::vector<std::uint8_t> to_asciz(std::string_view password) {
  std::vector<std::uint8_t> out(password.begin(), password.end());
  out.push_back(0);
  return out;
}

void xor_assign(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> key) {
  if (key.empty()) return;
  // The key repeats: with a 20-byte key, byte 20 is XORed with key[0] again. An empty key has to
  // be turned away above, since i % 0 is undefined.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i % key.size()];
}

Result<std::vector<std::uint8_t>> rsa_encrypt(std::span<const std::uint8_t> pem, std::span<const std::uint8_t> plain) {
  const std::string_view text(reinterpret_cast<const char*>(pem.data()), pem.size());
  if (!vorn_core::ext::utf8::is_valid(text)) {
    return std::unexpected(VORN_PROTOCOL_ERROR(CONN_AUTH_MODULE, "the server's public key is not UTF-8 text"));
  }
  // Empty input passes the UTF-8 check and is caught here. The upper bound is there because
  // BIO_new_mem_buf takes its length as an int, where a larger size would turn negative or be cut
  // short.
  if (pem.empty() || pem.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(VORN_PROTOCOL_ERROR(CONN_AUTH_MODULE, "the server sent no public key"));
  }
  // Drops errors left on this thread's queue by earlier OpenSSL calls, so that rsa_error reports
  // the failure from this function.
  ERR_clear_error();
  std::unique_ptr<BIO, BioFreeAuth> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected(rsa_error("out of memory"));
  vorn_core::net::tls::tls_client::PKeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return std::unexpected(rsa_error("not a PEM public key"));
  // A PEM public key may just as well hold an elliptic-curve key, for which the RSA padding calls
  // below make no sense.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return std::unexpected(VORN_PROTOCOL_ERROR(CONN_AUTH_MODULE, "the server's public key is not an RSA key"));
  }
  std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  // OAEP with SHA-1 for the digest and for MGF1, no label; the padding's
  // randomness comes from OpenSSL's CSPRNG.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
    return std::unexpected(rsa_error("cannot set up RSA-OAEP"));
  }
  std::size_t len = 0;
  // With a null output this call only stores the largest possible output size in `len`. The second
  // call does the encryption and sets `len` to the bytes written, hence the resize after it.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &len, plain.data(), plain.size()) != 1) {
    return std::unexpected(rsa_error("RSA encryption failed"));
  }
  std::vector<std::uint8_t> out(len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &len, plain.data(), plain.size()) != 1) {
    return std::unexpected(rsa_error("RSA encryption failed"));
  }
  out.resize(len);
  return out;
}

namespace {

// The password and its NUL, XOR the nonce, encrypted with the server's key.
Result<std::vector<std::uint8_t>> rsa_encrypt_password(std::span<const std::uint8_t> key, std::string_view password,
                                                       const Nonce& nonce) {
  std::vector<std::uint8_t> plain = to_asciz(password);
  WipeBytes wipe{plain};
  const std::vector<std::uint8_t> mask = nonce.to_vector();
  // The terminating NUL is masked along with the password, so for "abc" four bytes are XORed. OAEP
  // with SHA-1 takes 42 bytes of the modulus, so a 2048-bit key holds at most 256 - 42 = 214
  // bytes, NUL included.
  xor_assign(plain, mask);
  return rsa_encrypt(key, plain);
}

}  // namespace

Awaitable<Result<std::vector<std::uint8_t>>> encrypt_rsa(Stream& stream, std::uint8_t key_request,
                                                         std::string password, Nonce nonce) {
  WipeText wipe{password};
  // TLS already hides the bytes on the wire, so no key is requested and the nonce goes unused.
  if (stream.is_tls) co_return to_asciz(password);
  const std::uint8_t request[1] = {key_request};
  CO_TRY_VOID(stream.write_packet(std::span<const std::uint8_t>(request)));
  auto sent = stream.flush();
  CO_TRY_VOID(co_await std::move(sent));
  auto read = stream.recv_packet();
  CO_TRY_LET(key_packet, co_await std::move(read));
  // The key is everything after the packet's first byte (0x01, not examined).
  const auto key = key_packet.buf().span().subspan(1);
  co_return rsa_encrypt_password(key, password, nonce);
}

Awaitable<Result<std::vector<std::uint8_t>>> scramble(AuthPlugin plugin, Stream& stream, std::string password,
                                                      Nonce nonce) {
  WipeText wipe{password};
  switch (plugin) {
    case AuthPlugin::MySqlNativePassword:
      co_return scramble_sha1(password, nonce);
    case AuthPlugin::CachingSha2Password:
      co_return scramble_sha256(password, nonce);
    case AuthPlugin::Sha256Password:
      // Over TLS the password itself; otherwise the key request goes as the
      // response itself and the server's key packet is answered by handle():
      // the response must exist before anything else can be written.
      if (stream.is_tls) co_return to_asciz(password);
      co_return std::vector<std::uint8_t>{0x01};
    case AuthPlugin::MySqlClearPassword:
      co_return to_asciz(password);
  }
  // Reached only with a plug-in value outside the cases above.
  co_return std::vector<std::uint8_t>{};
}

Awaitable<Result<bool>> handle(AuthPlugin plugin, Stream& stream, stream::Packet packet, std::string password,
                               Nonce nonce) {
  WipeText wipe{password};
  // An empty packet reads as 0, which matches no branch below and ends in the unexpected-packet
  // error.
  const std::uint8_t first = packet.byte_at(0).value_or(0);
  if (plugin == AuthPlugin::CachingSha2Password && first == 0x01) {
    const auto second = packet.byte_at(1);
    if (!second) {
      co_return std::unexpected(VORN_PROTOCOL_ERROR(
          CONN_AUTH_MODULE, "fast authentication result ends after 0x01, expecting 0x03 (AUTH_OK) or 0x04 (AUTH_CONTINUE)"));
    }
    // Passed: the server still sends its OK packet, which ends the phase.
    if (*second == 0x03) co_return false;
    if (*second == 0x04) {
      auto encrypt = encrypt_rsa(stream, 0x02, password, nonce);
      CO_TRY_LET(encrypted, co_await std::move(encrypt));
      CO_TRY_VOID(stream.write_packet(std::span<const std::uint8_t>(encrypted)));
      auto sent = stream.flush();
      CO_TRY_VOID(co_await std::move(sent));
      // Sending the password settles nothing yet: false makes the caller read on for the server's
      // verdict.
      co_return false;
    }
    co_return std::unexpected(VORN_PROTOCOL_ERROR(
        CONN_AUTH_MODULE,
        "unexpected result from fast authentication 0x{:x} when expecting 0x03 (AUTH_OK) or 0x04 (AUTH_CONTINUE)",
        *second));
  }
  // Here the key is already in `packet`, so it is used directly; calling encrypt_rsa would ask for
  // a key a second time.
  if (plugin == AuthPlugin::Sha256Password && first == 0x01) {
    // The server's public key, asked for by the response (see scramble).
    CO_TRY_LET(encrypted, rsa_encrypt_password(packet.buf().span().subspan(1), password, nonce));
    CO_TRY_VOID(stream.write_packet(std::span<const std::uint8_t>(encrypted)));
    auto sent = stream.flush();
    CO_TRY_VOID(co_await std::move(sent));
    co_return false;
  }
  co_return std::unexpected(VORN_PROTOCOL_ERROR(
      CONN_AUTH_MODULE, "unexpected packet 0x{:02x} for auth plugin '{}' during authentication", first,
      protocol::auth::name(plugin)));
}

}  // namespace vorn_mysql::connection::auth

#pragma GCC diagnostic pop
