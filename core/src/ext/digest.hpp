#pragma once
// (`ext/`: small extensions of the standard library that the runtime needs
// and the standard does not give: here, message digests.)
// Message digests (SHA-1, SHA-256, SHA-384) and lower-case hexadecimal
// encoding. Migration checksums, offline cache file names and the MySQL
// authentication plug-ins all hash through here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn_core::ext::digest {

enum class Algorithm : std::uint8_t { Sha1, Sha256, Sha384 };

inline constexpr std::size_t sha1_size = 20;
inline constexpr std::size_t sha256_size = 32;
inline constexpr std::size_t sha384_size = 48;

using Sha1Digest = std::array<std::uint8_t, sha1_size>;
using Sha256Digest = std::array<std::uint8_t, sha256_size>;
using Sha384Digest = std::array<std::uint8_t, sha384_size>;

// Digest length in bytes of an algorithm.
std::size_t digest_size(Algorithm algorithm);

Sha1Digest sha1(std::span<const std::uint8_t> data);
Sha1Digest sha1(std::string_view data);
Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);
Sha384Digest sha384(std::span<const std::uint8_t> data);
Sha384Digest sha384(std::string_view data);

// Lower-case hexadecimal, two digits per byte, no separators.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::string_view bytes);

// An incremental digest, for input that arrives in pieces:
//   Hasher h(Algorithm::Sha1); h.update(a); h.update(b); auto d = h.finish();
// finish() may be called once; the hasher is spent afterwards.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  Hasher(Hasher&& other) noexcept;
  Hasher& operator=(Hasher&& other) noexcept;

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  // The digest, digest_size(algorithm) bytes long.
  std::string finish();

 private:
  void* ctx_ = nullptr;  // EVP_MD_CTX
  Algorithm algorithm_;
};

}  // namespace vorn_core::ext::digest
