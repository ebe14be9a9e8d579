/*
 * Replays the given inputs, then mutates them in a loop steered by coverage. Each execution clears
 * the coverage map and runs the target, and the map it leaves is folded into one Feedback whose
 * answer decides whether a mutant joins the corpus. Replay comes first, so mutants are measured
 * against what the inputs already showed. The corpus vector keeps the order of discovery for
 * picking, while a set of inputs keeps duplicates out.
 */
#include "fuzz/driver/standalone.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz/driver/coverage.hpp"
#include "fuzz/driver/crash.hpp"
#include "fuzz/driver/mutator.hpp"
#include "fuzz/driver/target.hpp"

namespace vorn_fuzz::driver::standalone {
namespace {

namespace fs = std::filesystem;
using mutator::Bytes;
using Clock = std::chrono::steady_clock;

// AFL's hit-count buckets: 1, 2, 3, 4-7, 8-15, 16-31, 32-127, 128+.
std::uint8_t bucket(std::uint8_t count) {
  if (count == 0) return 0;
  // Counts 1, 2 and 3 give the bits 1, 2 and 4. Every bucket is a bit of its own, so one byte can
  // remember all the buckets an edge has shown.
  if (count <= 3) return static_cast<std::uint8_t>(1u << (count - 1));
  if (count <= 7) return 8;
  if (count <= 15) return 16;
  if (count <= 31) return 32;
  if (count <= 127) return 64;
  return 128;
}

// Holds, for each map byte, the union of the buckets seen over all executions merged so far.
// merge() has to run after an execution and before the next reset, or that execution's coverage is
// lost.
class Feedback {
 public:
  Feedback() : seen_(coverage::map_size(), 0) {}

  // Folds the map of the last execution in; true when it showed anything new.
  bool merge() {
    const std::uint8_t* map = coverage::map();
    const std::size_t size = coverage::map_size();
    bool fresh = false;
    // Zero words are skipped whole, as a zero count can show nothing new. The step of eight needs
    // a map size that is a multiple of 8.
    for (std::size_t i = 0; i < size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, map + i, 8);
      if (word == 0) continue;
      for (std::size_t k = i; k < i + 8; ++k) {
        std::uint8_t b = bucket(map[k]);
        // An edge seen twice before (bit 2) and five times now (bucket 8) is news, but edges_
        // grows only on the first hit of an edge.
        if (b & ~seen_[k]) {
          if (seen_[k] == 0) ++edges_;
          seen_[k] |= b;
          fresh = true;
        }
      }
    }
    return fresh;
  }
  std::size_t edges() const { return edges_; }

 private:
  std::vector<std::uint8_t> seen_;
  std::size_t edges_ = 0;
};

std::vector<fs::path> input_files(const std::vector<std::string>& paths) {
  std::vector<fs::path> files;
  for (const auto& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> here;
      for (const auto& e : fs::directory_iterator(p, ec)) {
        if (e.is_regular_file(ec) && e.path().filename().string()[0] != '.') here.push_back(e.path());
      }
      // Directory iteration has no specified order; sorting fixes the replay order and with it the
      // corpus indices that the seeded picks refer to.
      std::sort(here.begin(), here.end());
      files.insert(files.end(), here.begin(), here.end());
    } else if (fs::exists(p, ec)) {
      files.emplace_back(p);
    } else {
      std::fprintf(stderr, "vorn-fuzz: no such input %s\n", p.c_str());
    }
  }
  return files;
}

Bytes read_file(const fs::path& p) {
  // Stream-buffer iterators read raw bytes and skip no whitespace.
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void execute(const Bytes& input) {
  // The input is registered before the target runs, so it is already known if the target aborts.
  // The reset comes right before the call to keep earlier executions out of the map.
  crash::set_current(input.data(), input.size());
  coverage::reset();
  // An empty vector's data() may be null; targets get a valid pointer.
  static const std::uint8_t empty = 0;
  LLVMFuzzerTestOneInput(input.empty() ? &empty : input.data(), input.size());
  crash::finished_one();
}

}  // namespace

int run(const std::string& name, const options::Options& o) {
  crash::install(o.artifact_prefix, o.timeout);
  std::vector<Bytes> dict;
  if (!o.dict.empty()) {
    auto d = mutator::read_dictionary(o.dict);
    if (!d) {
      std::fprintf(stderr, "vorn-fuzz: %s\n", d.error().c_str());
      return 2;
    }
    dict = std::move(*d);
  }
  if (!o.save.empty()) fs::create_directories(o.save);

  // The clock starts before the replay, so replay time counts towards max_total_time.
  const auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  Feedback feedback;
  std::vector<Bytes> corpus;
  std::set<Bytes> known;
  std::uint64_t replayed = 0;
  for (const auto& f : input_files(o.paths)) {
    // Replayed whole: a committed input may be larger than the mutants.
    Bytes input = read_file(f);
    execute(input);
    ++replayed;
    feedback.merge();
    // Distinct inputs join the corpus whether or not they added coverage. The set takes its own
    // copy, so the move afterwards is harmless.
    if (known.insert(input).second) corpus.push_back(std::move(input));
  }
  // Picking needs at least one entry; without inputs, mutation starts from an empty one.
  if (corpus.empty()) corpus.emplace_back();

  std::uint64_t mutated = 0;
  const bool mutate = o.runs > 0 || o.max_total_time > 0;
  mutator::Mutator m(o.seed, std::move(dict));
  std::uint64_t next_report = 1024;
  Bytes input;
  while (mutate) {
    if (o.runs > 0 && mutated >= o.runs) break;
    // The clock is read once in 64 mutants, so up to 63 more may run after the limit has passed.
    // At mutant 0 a replay that used up the time ends the loop at once.
    if ((mutated & 63) == 0 && o.max_total_time > 0 && elapsed() >= static_cast<double>(o.max_total_time)) break;
    // Recent finds first: they are where new code was just reached.
    const std::size_t n = corpus.size();
    // Half of the picks come from the last 16 entries, the others from the whole corpus: with n =
    // 100 the first kind gives 84 to 99.
    const std::size_t pick = m.below(2) ? n - 1 - m.below(std::min<std::size_t>(n, 16)) : m.below(n);
    input = corpus[pick];
    m.mutate(input, o.max_len, corpus);
    execute(input);
    ++mutated;
    // merge() stands first because it must fold in every execution; the set is consulted only when
    // something was new.
    if (feedback.merge() && known.insert(input).second) {
      corpus.push_back(input);
      if (!o.save.empty()) crash::write_input(o.save + "/", "cov", input.data(), input.size());
    }
    // Reports come after 1024, 2048, 4096 mutants and so on, so a long run prints few lines.
    if (mutated == next_report) {
      next_report *= 2;
      std::fprintf(stderr, "vorn-fuzz: %s #%llu  edges %zu  corpus %zu  %.0f exec/s\n", name.c_str(),
                   static_cast<unsigned long long>(replayed + mutated), feedback.edges(), corpus.size(),
                   static_cast<double>(mutated) / std::max(elapsed(), 1e-9));
    }
  }
  std::fprintf(stderr,
               "vorn-fuzz: %s done: %llu executions (%llu replayed, %llu mutated) in %.1f s, %zu edges, corpus %zu\n",
               name.c_str(), static_cast<unsigned long long>(replayed + mutated),
               static_cast<unsigned long long>(replayed), static_cast<unsigned long long>(mutated), elapsed(),
               feedback.edges(), corpus.size());
  return 0;
}

}  // namespace vorn_fuzz::driver::standalone
