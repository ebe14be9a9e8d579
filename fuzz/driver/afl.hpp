#pragma once
// The AFL++ adapter: when afl-fuzz starts the target (it sets __AFL_SHM_ID),
// the coverage callback writes into AFL++'s shared map and the target speaks
// the fork-server protocol itself, in persistent mode: one forked child runs
// many inputs, stopping itself (SIGSTOP) after each so the server can report
// it done and resume it (SIGCONT) for the next.
namespace vorn_fuzz::driver::afl {

// True when afl-fuzz (or afl-showmap/afl-cmin/afl-tmin) runs this process.
bool requested();

// Runs inputs read from `path` (the @@ file) or, when null, from stdin,
// as AFL++ asks. Returns the exit code.
int run(const char* path);

}  // namespace vorn_fuzz::driver::afl
