// A seeded mutation loop standing in for libFuzzer where clang cannot compile
// the code: runs the corpus, then N mutated inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> corpus;
  // A count that is not a number makes atol return 0, so just the unmutated corpus runs.
  const long runs = argc > 2 ? std::atol(argv[2]) : 100000;
  if (argc > 1) {
    for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
      std::ifstream in(e.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // One empty input keeps the corpus non-empty, since the loop below takes rng() modulo
  // corpus.size() and a zero size would divide by zero.
  if (corpus.empty()) corpus.push_back({});
  for (const auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
  const char* last = std::getenv("FUZZ_LAST");
  // The fixed seed repeats the same mutations for the same corpus in the same order;
  // directory_iterator promises no order of files.
  std::mt19937_64 rng(12345);
  for (long i = 0; i < runs; ++i) {
    // Works on a copy, so edits never pile up in the corpus from one run to the next.
    auto input = corpus[rng() % corpus.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 6) {
        case 0: if (!input.empty()) input[rng() % input.size()] = static_cast<std::uint8_t>(rng()); break;
        case 1: input.insert(input.begin() + static_cast<long>(input.empty() ? 0 : rng() % input.size()), static_cast<std::uint8_t>(rng())); break;
        case 2: if (!input.empty()) input.erase(input.begin() + static_cast<long>(rng() % input.size())); break;
        // The new length is below the current one, so this step cuts the tail and can leave
        // nothing.
        case 3: if (!input.empty()) input.resize(rng() % input.size()); break;
        case 4: { static const std::uint8_t magic[] = {0x00, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, '#', '%', '@', ':', '/', '?', '&', '='};
                  if (!input.empty()) input[rng() % input.size()] = magic[rng() % sizeof magic]; break; }
        case 5: { const auto& other = corpus[rng() % corpus.size()];
                  input.insert(input.end(), other.begin(), other.end()); break; }
      }
    }
    // Written before the call, and closed at the end of this block, so that after a crash the file
    // still holds the input that caused it.
    if (last) {
      std::ofstream out(last, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%ld runs\n", runs);
}
