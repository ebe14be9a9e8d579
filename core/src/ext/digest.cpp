#include "core/src/ext/digest.hpp"

// The one-shot functions below use the low-level digests, which OpenSSL 3
// marks deprecated but still provides (defined before any OpenSSL header,
// each of which may be the first to read it).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <utility>

#include "support/fatal.hpp"

namespace vorn_core::ext::digest {
namespace {

// The implementation of `name` from the default providers, looked up once.
// OpenSSL 3 looks a pre-made EVP_sha384() up in its provider tables again on
// every digest (an implicit fetch that costs about as much as hashing a
// short migration file); a fetched one skips that. Kept for the life of the
// process; should the lookup fail, the pre-made one still works.
const EVP_MD* fetch(const char* name, const EVP_MD* premade) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md != nullptr ? md : premade;
}

const EVP_MD* evp_of(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Sha1: {
      static const EVP_MD* const md = fetch("SHA1", EVP_sha1());
      return md;
    }
    case Algorithm::Sha256: {
      static const EVP_MD* const md = fetch("SHA2-256", EVP_sha256());
      return md;
    }
    case Algorithm::Sha384: {
      static const EVP_MD* const md = fetch("SHA2-384", EVP_sha384());
      return md;
    }
  }
  return evp_of(Algorithm::Sha256);
}

// One-shot digests through the low-level functions, on a context on the
// stack. EVP_Digest makes and frees a context and the provider's own
// context for every digest, as much again as hashing a migration file of a
// few hundred bytes (the migrate macro checksums every file of its
// directory on each call); the one-shot SHA384() and its kind fetch the
// implementation anew each time. The digest is the same.
template <class Ctx, int (*Init)(Ctx*), int (*Update)(Ctx*, const void*, std::size_t),
          int (*Final)(unsigned char*, Ctx*), std::size_t N>
std::array<std::uint8_t, N> one_shot(const void* data, std::size_t len) {
  std::array<std::uint8_t, N> out{};
  Ctx ctx;
  if (Init(&ctx) != 1 || Update(&ctx, data, len) != 1 || Final(out.data(), &ctx) != 1) {
    vorn_support::fatal("message digest computation failed");
  }
  return out;
}

}  // namespace

std::size_t digest_size(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Sha1: return sha1_size;
    case Algorithm::Sha256: return sha256_size;
    case Algorithm::Sha384: return sha384_size;
  }
  return sha256_size;
}

Sha1Digest sha1(std::span<const std::uint8_t> data) {
  return one_shot<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, sha1_size>(data.data(), data.size());
}
Sha1Digest sha1(std::string_view data) {
  return one_shot<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, sha1_size>(data.data(), data.size());
}
Sha256Digest sha256(std::span<const std::uint8_t> data) {
  return one_shot<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, sha256_size>(data.data(), data.size());
}
Sha256Digest sha256(std::string_view data) {
  return one_shot<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, sha256_size>(data.data(), data.size());
}
Sha384Digest sha384(std::span<const std::uint8_t> data) {
  return one_shot<SHA512_CTX, SHA384_Init, SHA384_Update, SHA384_Final, sha384_size>(data.data(), data.size());
}
Sha384Digest sha384(std::string_view data) {
  return one_shot<SHA512_CTX, SHA384_Init, SHA384_Update, SHA384_Final, sha384_size>(data.data(), data.size());
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  // The size returned is ours: g++ 12's library hands the operation the
  // capacity it grew to (30 for 8 to 14 bytes), which is not the text's.
  const std::size_t size = bytes.size() * 2;
  std::string out;
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    for (std::uint8_t b : bytes) {
      *p++ = digits[b >> 4];
      *p++ = digits[b & 0x0f];
    }
    return size;
  });
  return out;
}

std::string to_hex(std::string_view bytes) {
  return to_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, evp_of(algorithm), nullptr) != 1) {
    // EVP_MD_CTX_free accepts null, so one branch serves both a failed allocation and a failed
    // init.
    EVP_MD_CTX_free(ctx);
    vorn_support::fatal("message digest initialisation failed");
  }
  ctx_ = ctx;
}

Hasher::~Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

// The source is left with a null context, so its destructor frees nothing.
Hasher::Hasher(Hasher&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), algorithm_(other.algorithm_) {}

Hasher& Hasher::operator=(Hasher&& other) noexcept {
  // Without this test a self-move would free the context and then store the dangling pointer
  // again.
  if (this != &other) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    ctx_ = std::exchange(other.ctx_, nullptr);
    algorithm_ = other.algorithm_;
  }
  return *this;
}

void Hasher::update(std::span<const std::uint8_t> data) {
  if (ctx_ == nullptr) vorn_support::fatal("message digest used after finish");
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) != 1) {
    vorn_support::fatal("message digest update failed");
  }
}

void Hasher::update(std::string_view data) {
  update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()),
                                       data.size()));
}

std::string Hasher::finish() {
  if (ctx_ == nullptr) vorn_support::fatal("message digest used after finish");
  // Sized beforehand because the library writes straight into the string's storage.
  std::string out(digest_size(algorithm_), '\0');
  unsigned int written = 0;
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  const bool ok = EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()),
                                     &written) == 1 &&
                  written == out.size();
  EVP_MD_CTX_free(ctx);
  // Makes any later update() or finish() fatal and keeps the destructor from freeing the context
  // twice.
  ctx_ = nullptr;
  if (!ok) vorn_support::fatal("message digest finalisation failed");
  return out;
}

}  // namespace vorn_core::ext::digest
