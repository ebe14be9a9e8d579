// sha384_each: SHA-384 of several texts at once, four to a set of AVX2
// registers. The migrate macro checksums every file of its directory on each
// call, and SHA-512's rounds are a chain no single message can run in
// parallel: four messages side by side take about a third of the
// instructions of four after one another. Without AVX2 (or for a single
// text), each text is hashed by sha384.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include <immintrin.h>

#include "core/src/ext/digest.hpp"

namespace vorn_core::ext::digest {
namespace {

// SHA-512's round constants (the first 64 bits of the fractional parts of
// the cube roots of the first 80 primes).
constexpr std::uint64_t round_constants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// SHA-384's initial state (from the square roots of the 9th to 16th primes).
constexpr std::uint64_t sha384_initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                             0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                             0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

constexpr std::size_t block_size = 128;
constexpr std::size_t lanes = 4;

// One message's blocks: the whole blocks of its text where they stand, then
// one or two padded blocks of its own (the rest of the text, 0x80, zeros,
// the length in bits as a 128-bit big-endian number).
struct Message {
  const unsigned char* text = nullptr;
  std::size_t whole = 0;   // blocks read from `text`
  std::size_t blocks = 0;  // whole + the padded ones
  alignas(32) unsigned char tail[2 * block_size] = {};

  void set(std::string_view data) {
    text = reinterpret_cast<const unsigned char*>(data.data());
    whole = data.size() / block_size;
    const std::size_t rest = data.size() % block_size;
    const std::size_t padded = rest + 1 + 16 <= block_size ? 1 : 2;
    blocks = whole + padded;
    std::memset(tail, 0, sizeof tail);
    if (rest != 0) std::memcpy(tail, text + whole * block_size, rest);
    tail[rest] = 0x80;
    const std::uint64_t bits_high = static_cast<std::uint64_t>(data.size()) >> 61;
    const std::uint64_t bits_low = static_cast<std::uint64_t>(data.size()) << 3;
    unsigned char* end = tail + padded * block_size;
    for (int i = 0; i < 8; ++i) {
      end[-1 - i] = static_cast<unsigned char>(bits_low >> (8 * i));
      end[-9 - i] = static_cast<unsigned char>(bits_high >> (8 * i));
    }
  }

  const unsigned char* block(std::size_t i) const {
    return i < whole ? text + i * block_size : tail + (i - whole) * block_size;
  }
};

std::uint64_t load_be64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

template <int N>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i rotr(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i add(__m256i a, __m256i b) {
  return _mm256_add_epi64(a, b);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i xor3(__m256i a, __m256i b, __m256i c) {
  return _mm256_xor_si256(_mm256_xor_si256(a, b), c);
}

// The state of four messages, word by word.
struct State {
  alignas(32) std::uint64_t words[8][lanes];

  void reset(std::size_t lane) {
    for (std::size_t i = 0; i < 8; ++i) words[i][lane] = sha384_initial[i];
  }
  void digest(std::size_t lane, Sha384Digest& out) const {
    for (std::size_t i = 0; i < 6; ++i) {
      for (std::size_t k = 0; k < 8; ++k) out[8 * i + k] = static_cast<std::uint8_t>(words[i][lane] >> (56 - 8 * k));
    }
  }
};

// One SHA-512 round of each lane, the eight working variables named in the
// round's order (unrolled by eight, so that no variable is moved).
[[gnu::target("avx2"), gnu::always_inline]] inline void round(__m256i a, __m256i b, __m256i c, __m256i& d, __m256i e,
                                                              __m256i f, __m256i g, __m256i& h, __m256i w,
                                                              std::uint64_t k) {
  const __m256i big_s1 = xor3(rotr<14>(e), rotr<18>(e), rotr<41>(e));
  const __m256i ch = _mm256_xor_si256(_mm256_and_si256(e, f), _mm256_andnot_si256(e, g));
  const __m256i t1 = add(add(h, big_s1), add(add(ch, _mm256_set1_epi64x(static_cast<long long>(k))), w));
  const __m256i big_s0 = xor3(rotr<28>(a), rotr<34>(a), rotr<39>(a));
  const __m256i maj = _mm256_xor_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, _mm256_xor_si256(a, b)));
  d = add(d, t1);
  h = add(t1, add(big_s0, maj));
}

// One block of each lane whose `live` mask is set (the others keep their
// state; their block is read and its result dropped).
[[gnu::target("avx2")]] void compress(State& st, const unsigned char* const* p, __m256i live) {
  __m256i w[16];
  for (int j = 0; j < 16; ++j) {
    w[j] = _mm256_set_epi64x(static_cast<long long>(load_be64(p[3] + 8 * j)),
                             static_cast<long long>(load_be64(p[2] + 8 * j)),
                             static_cast<long long>(load_be64(p[1] + 8 * j)),
                             static_cast<long long>(load_be64(p[0] + 8 * j)));
  }
  __m256i v[8];
  for (int i = 0; i < 8; ++i) v[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(st.words[i]));
  __m256i a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
  for (int t = 0; t < 80; t += 8) {
    if (t >= 16) {
      for (int j = 0; j < 8; ++j) {
        const int u = t + j;
        const __m256i w15 = w[(u - 15) & 15];
        const __m256i w2 = w[(u - 2) & 15];
        const __m256i s0 = xor3(rotr<1>(w15), rotr<8>(w15), _mm256_srli_epi64(w15, 7));
        const __m256i s1 = xor3(rotr<19>(w2), rotr<61>(w2), _mm256_srli_epi64(w2, 6));
        w[u & 15] = add(add(w[u & 15], s0), add(w[(u - 7) & 15], s1));
      }
    }
    const int o = t & 15;
    round(a, b, c, d, e, f, g, h, w[o], round_constants[t]);
    round(h, a, b, c, d, e, f, g, w[o + 1], round_constants[t + 1]);
    round(g, h, a, b, c, d, e, f, w[o + 2], round_constants[t + 2]);
    round(f, g, h, a, b, c, d, e, w[o + 3], round_constants[t + 3]);
    round(e, f, g, h, a, b, c, d, w[o + 4], round_constants[t + 4]);
    round(d, e, f, g, h, a, b, c, w[o + 5], round_constants[t + 5]);
    round(c, d, e, f, g, h, a, b, w[o + 6], round_constants[t + 6]);
    round(b, c, d, e, f, g, h, a, w[o + 7], round_constants[t + 7]);
  }
  const __m256i sum[8] = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(st.words[i]),
                       _mm256_blendv_epi8(v[i], add(v[i], sum[i]), live));
  }
}

// Hashes the messages in `order` four at a time: a lane whose message ends
// takes the next one, so lanes idle only at the very end.
[[gnu::target("avx2")]] void hash_lanes(std::span<const std::string_view> data, std::span<const std::size_t> order,
                                        std::span<Sha384Digest> out) {
  static const unsigned char idle[block_size] = {};
  State st;
  Message messages[lanes];
  std::size_t owner[lanes];  // the index into `order` of each lane's message
  std::size_t block[lanes] = {};
  bool busy[lanes] = {};
  std::size_t next = 0;
  for (;;) {
    const unsigned char* p[lanes];
    long long live[lanes];
    bool any = false;
    for (std::size_t l = 0; l < lanes; ++l) {
      if (busy[l] && block[l] == messages[l].blocks) {
        st.digest(l, out[order[owner[l]]]);
        busy[l] = false;
      }
      if (!busy[l] && next < order.size()) {
        owner[l] = next++;
        messages[l].set(data[order[owner[l]]]);
        block[l] = 0;
        st.reset(l);
        busy[l] = true;
      }
      p[l] = busy[l] ? messages[l].block(block[l]++) : idle;
      live[l] = busy[l] ? -1 : 0;
      any = any || busy[l];
    }
    if (!any) return;
    compress(st, p, _mm256_set_epi64x(live[3], live[2], live[1], live[0]));
  }
}

bool have_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

}  // namespace

void sha384_each(std::span<const std::string_view> data, std::span<Sha384Digest> out) {
  const std::size_t n = std::min(data.size(), out.size());
  if (n < 2 || !have_avx2()) {
    for (std::size_t i = 0; i < n; ++i) out[i] = sha384(data[i]);
    return;
  }
  // Longest first, so that the lanes end about together.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return data[a].size() > data[b].size(); });
  hash_lanes(data.first(n), order, out.first(n));
}

}  // namespace vorn_core::ext::digest
