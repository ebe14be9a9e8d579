/*
 * Makes new fuzz inputs by random edits of existing ones, and loads the word list that some edits
 * draw on. mutate applies a small stack of edits, each chosen and carried out by one; edits that
 * add bytes go through insert, which holds the size limit. All choices come from the generator
 * seeded in the constructor, so the order and number of draws decide the result. Edits that need
 * existing bytes do nothing on empty data, while the inserting ones can grow it from nothing.
 */
#include "fuzz/driver/mutator.hpp"

#include <algorithm>
#include <fstream>

namespace vorn_fuzz::driver::mutator {
namespace {

constexpr std::uint8_t interesting8[] = {0, 1, 0x7F, 0x80, 0xFF, 0x10, 0x20, '\n', '"', '\\'};
constexpr std::uint32_t interesting32[] = {0,      1,          2,          3,          16,
                                           255,    256,        512,        513,        1024,
                                           0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

// Returns -1 for anything that is not a hex digit, so callers test for >= 0 before they use the
// value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Takes one word per line, between the first and the last quote; text outside them, such as a name
// in front, is ignored. Blank lines and # lines are skipped but still counted, so the number in an
// error matches the file. One bad line fails the whole load.
std::expected<std::vector<Bytes>, std::string> read_dictionary(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected("cannot read dictionary " + path);
  std::vector<Bytes> words;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    auto open = line.find('"');
    auto close = line.rfind('"');
    // A line with a single quote gives the same position from both searches, so it is refused here
    // too.
    if (open == std::string::npos || close == open)
      return std::unexpected(path + ":" + std::to_string(number) + ": expected a quoted word");
    Bytes word;
    for (std::size_t i = open + 1; i < close; ++i) {
      char c = line[i];
      // A backslash right before the closing quote has nothing to escape and is kept as a plain
      // character.
      if (c == '\\' && i + 1 < close) {
        char e = line[++i];
        // Both digits must lie before the closing quote: \x41 gives 4 * 16 + 1 = 65. Any other
        // escape just drops the backslash, so \" gives a quote and \n gives the letter n.
        if (e == 'x' && i + 2 < close && hex_digit(line[i + 1]) >= 0 && hex_digit(line[i + 2]) >= 0) {
          word.push_back(static_cast<std::uint8_t>(hex_digit(line[i + 1]) * 16 + hex_digit(line[i + 2])));
          i += 2;
        } else {
          word.push_back(static_cast<std::uint8_t>(e));
        }
      } else {
        word.push_back(static_cast<std::uint8_t>(c));
      }
    }
    // An empty word would make an edit that changes nothing.
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

Mutator::Mutator(std::uint64_t seed, std::vector<Bytes> dictionary)
    : rng_(seed), dict_(std::move(dictionary)) {}

// Applies 1 to 8 edits, each working on the result of the one before. data must not be an element
// of corpus, because a splice reads from the corpus entry while it changes data.
void Mutator::mutate(Bytes& data, std::size_t max_len, const std::vector<Bytes>& corpus) {
  const std::uint64_t stack = 1 + below(8);
  for (std::uint64_t i = 0; i < stack; ++i) one(data, max_len, corpus);
  // insert never grows data past the limit, but data that came in longer is cut only here.
  if (data.size() > max_len) data.resize(max_len);
}

// Adds only what fits: with 8 bytes present and a limit of 10, a 4-byte chunk loses its last 2. at
// may equal the size, which appends. bytes must not point into data, since the vector may move its
// storage.
void Mutator::insert(Bytes& data, std::size_t at, const std::uint8_t* bytes, std::size_t n,
                     std::size_t max_len) {
  if (data.size() >= max_len) return;
  n = std::min(n, max_len - data.size());
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), bytes, bytes + n);
}

void Mutator::one(Bytes& data, std::size_t max_len, const std::vector<Bytes>& corpus) {
  const std::size_t size = data.size();
  const std::size_t pos = below(size + 1);  // an insertion point
  std::uint64_t op = below(12);
  // There is no word to pick from an empty dictionary, so both its cases become chunk copies,
  // which then take 3 of the 12 draws.
  if (dict_.empty() && (op == 9 || op == 10)) op = 7;
  switch (op) {
    case 0:  // flip a bit
      if (size) data[below(size)] ^= static_cast<std::uint8_t>(1u << below(8));
      break;
    case 1:  // a random byte
      if (size) data[below(size)] = static_cast<std::uint8_t>(rng_());
      break;
    case 2:  // an interesting byte
      if (size) data[below(size)] = interesting8[below(std::size(interesting8))];
      break;
    case 3: {  // an interesting little-endian u32, written over or inserted
      std::uint32_t v = interesting32[below(std::size(interesting32))];
      // Shifts the value by -2 to +2. The arithmetic is unsigned and wraps, so 0 less 1 becomes
      // 0xFFFFFFFF.
      if (below(2)) v += static_cast<std::uint32_t>(below(5)) - 2;
      std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
      if (size >= 4 && below(2)) {
        // The last start that leaves room for 4 bytes is size - 4; with size 4 the only choice is
        // 0.
        std::copy(le, le + 4, data.begin() + static_cast<std::ptrdiff_t>(below(size - 3)));
      } else {
        insert(data, pos, le, 4, max_len);
      }
      break;
    }
    case 4: {  // add to a byte
      if (size) {
        auto& b = data[below(size)];
        // Adds -17 to +17 modulo 256; the cast back to a byte makes the unsigned wrap come out
        // right.
        b = static_cast<std::uint8_t>(b + below(35) - 17);
      }
      break;
    }
    case 5: {  // insert random bytes
      std::uint8_t bytes[8];
      std::size_t n = 1 + below(8);
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(rng_());
      insert(data, pos, bytes, n, max_len);
      break;
    }
    case 6: {  // erase a chunk
      if (size) {
        std::size_t at = below(size);
        // Bounded by the bytes left as well as by 16: at position 8 of 10, at most 2 are erased.
        std::size_t n = 1 + below(std::min<std::size_t>(size - at, 16));
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
      }
      break;
    }
    case 7: {  // copy a chunk elsewhere (over or in between)
      if (size >= 2) {
        std::size_t from = below(size);
        std::size_t n = 1 + below(std::min<std::size_t>(size - from, 32));
        // A separate copy is needed because insert may move data's storage, and because source and
        // target may overlap when written over.
        Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(from),
                    data.begin() + static_cast<std::ptrdiff_t>(from + n));
        if (below(2)) {
          insert(data, pos, chunk.data(), chunk.size(), max_len);
        } else {
          std::size_t to = below(size - n + 1);
          std::copy(chunk.begin(), chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(to));
        }
      }
      break;
    }
    case 8: {  // repeat a short chunk many times (deep nesting, long runs)
      if (size) {
        std::size_t from = below(size);
        std::size_t n = 1 + below(std::min<std::size_t>(size - from, 4));
        Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(from),
                    data.begin() + static_cast<std::ptrdiff_t>(from + n));
        // A power of two from 1 to 1024, so a 4-byte chunk can grow to a run of 4096 bytes.
        std::size_t times = std::size_t{1} << below(11);
        Bytes run;
        // Stops building once the run reaches the limit; the last chunk may pass it, and insert
        // cuts the excess.
        for (std::size_t i = 0; i < times && run.size() < max_len; ++i)
          run.insert(run.end(), chunk.begin(), chunk.end());
        insert(data, pos, run.data(), run.size(), max_len);
      }
      break;
    }
    // Two case numbers make dictionary words twice as likely as an edit that has one.
    case 9:
    case 10: {  // a dictionary word, inserted or written over
      const Bytes& w = dict_[below(dict_.size())];
      // Writing over needs the whole word to fit inside the present data; otherwise it is
      // inserted.
      if (size >= w.size() && below(2)) {
        std::copy(w.begin(), w.end(), data.begin() + static_cast<std::ptrdiff_t>(below(size - w.size() + 1)));
      } else {
        insert(data, pos, w.data(), w.size(), max_len);
      }
      break;
    }
    case 11: {  // splice: a chunk of another corpus entry
      if (corpus.empty()) break;
      const Bytes& other = corpus[below(corpus.size())];
      if (other.empty()) break;
      std::size_t from = below(other.size());
      std::size_t n = 1 + below(other.size() - from);
      if (below(2)) {
        insert(data, pos, other.data() + from, n, max_len);
      } else {
        // Keeps the first pos bytes and drops the rest, so pos is now the end and the insert
        // appends: the head of this input joined to a piece of the other.
        data.resize(pos);
        insert(data, pos, other.data() + from, n, max_len);
      }
      break;
    }
  }
}

}  // namespace vorn_fuzz::driver::mutator
