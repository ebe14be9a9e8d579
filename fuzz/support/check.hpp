#pragma once
// How a fuzz target reports a violated property: the message goes to stderr
// and the process aborts, so the driver keeps the input as a crash artifact.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorn_fuzz::support::check {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& message) {
  std::fprintf(stderr, "==vorn-fuzz== %s:%d: check failed: %s\n  %s\n", file, line, condition, message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vorn_fuzz::support::check

#define VORN_FUZZ_CHECK(condition, ...)                                                    \
  do {                                                                                     \
    if (!(condition)) vorn_fuzz::support::check::fail(__FILE__, __LINE__, #condition, fmt::format(__VA_ARGS__)); \
  } while (0)
