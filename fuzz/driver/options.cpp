/*
 * Builds an Options in one left-to-right pass over the arguments, so a flag given twice keeps its
 * last value. The first bad argument ends the parse and is quoted in the error.
 */
#include "fuzz/driver/options.hpp"

#include <charconv>
#include <string_view>

namespace vorn_fuzz::driver::options {
namespace {

// The whole text must be the number: `20s` yields 20 but stops at the `s`, so it is refused. An
// empty text, a value too large for T and a minus sign on an unsigned T fail as well.
template <class T>
bool number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::expected<Options, std::string> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone `-` is taken as a path.
    if (arg.size() < 2 || arg[0] != '-') {
      o.paths.emplace_back(arg);
      continue;
    }
    auto eq = arg.find('=');
    if (eq == std::string_view::npos) return std::unexpected("unknown option " + std::string(arg));
    // The dash sits at index 0, so eq is at least 1 and the length cannot wrap: `-runs=5` has eq 5
    // and key `runs`.
    std::string_view key = arg.substr(1, eq - 1);
    std::string_view value = arg.substr(eq + 1);
    bool ok = true;
    if (key == "runs") ok = number(value, o.runs);
    else if (key == "max_total_time") ok = number(value, o.max_total_time);
    else if (key == "seed") ok = number(value, o.seed);
    else if (key == "max_len") ok = number(value, o.max_len);
    else if (key == "timeout") ok = number(value, o.timeout);
    else if (key == "dict") o.dict = value;
    else if (key == "save") o.save = value;
    else if (key == "artifact_prefix") o.artifact_prefix = value;
    else return std::unexpected("unknown option " + std::string(arg));
    if (!ok) return std::unexpected("bad value in " + std::string(arg));
  }
  return o;
}

}  // namespace vorn_fuzz::driver::options
