#pragma once
// The standalone driver's mutations: AFL-style havoc (bit flips, interesting
// bytes and little-endian integers, inserted, erased, copied and repeated
// chunks, dictionary words, splices with another corpus entry), a few stacked
// per new input, all drawn from one seeded generator so a run can be replayed.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <random>
#include <string>
#include <vector>

namespace vorn_fuzz::driver::mutator {

using Bytes = std::vector<std::uint8_t>;

// Reads a dictionary in AFL++'s format: one `"word"` (or `name="word"`) per
// line, `\\`, `\"` and `\xNN` escapes, `#` comments.
std::expected<std::vector<Bytes>, std::string> read_dictionary(const std::string& path);

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<Bytes> dictionary);

  // Replaces `data` by a mutant of itself of at most `max_len` bytes;
  // `corpus` supplies splice partners.
  void mutate(Bytes& data, std::size_t max_len, const std::vector<Bytes>& corpus);

  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

 private:
  void one(Bytes& data, std::size_t max_len, const std::vector<Bytes>& corpus);
  void insert(Bytes& data, std::size_t at, const std::uint8_t* bytes, std::size_t n,
              std::size_t max_len);

  std::mt19937_64 rng_;
  std::vector<Bytes> dict_;
};

}  // namespace vorn_fuzz::driver::mutator
