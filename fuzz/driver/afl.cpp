#include "fuzz/driver/afl.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/driver/coverage.hpp"
#include "fuzz/driver/target.hpp"

namespace vorn_fuzz::driver::afl {
namespace {

// afl-fuzz looks for these texts in the binary to pick its modes.
__attribute__((used)) volatile const char persistent_signature[] = "##SIG_AFL_PERSISTENT##";
constexpr const char* shm_env = "__AFL_SHM_ID";

constexpr int control_fd = 198;  // afl-fuzz -> server
constexpr int status_fd = 199;   // server -> afl-fuzz
// Inputs one child runs before it exits and a fresh one is forked (bounds
// whatever state a target might accumulate).
constexpr unsigned inputs_per_child = 10000;

bool read_input(const char* path, std::vector<std::uint8_t>& out) {
  out.clear();
  int fd = path ? open(path, O_RDONLY) : 0;
  if (fd < 0) return false;
  if (!path) lseek(fd, 0, SEEK_SET);
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  if (path) close(fd);
  return true;
}

void run_one(const std::vector<std::uint8_t>& input) {
  static const std::uint8_t empty = 0;
  LLVMFuzzerTestOneInput(input.empty() ? &empty : input.data(), input.size());
}

// The child's loop: the map was cleared by afl-fuzz before each go; what the
// child did before its first input (start-up) is cleared here.
[[noreturn]] void child_loop(const char* path) {
  std::vector<std::uint8_t> input;
  for (unsigned i = 0; i < inputs_per_child; ++i) {
    if (i == 0) {
      std::memset(coverage::map(), 0, coverage::map_size());
    } else {
      raise(SIGSTOP);
    }
    coverage::map()[0] = 1;  // the map is never empty, so afl-fuzz sees the run
    coverage::reset_previous();
    if (!read_input(path, input)) _exit(1);
    run_one(input);
  }
  _exit(0);
}

}  // namespace

bool requested() { return std::getenv(shm_env) != nullptr; }

int run(const char* path) {
  (void)persistent_signature[0];
  const char* id = std::getenv(shm_env);
  void* shm = shmat(std::atoi(id), nullptr, 0);
  if (shm == reinterpret_cast<void*>(-1)) return 1;
  // Our own map size (the hello below tells afl-fuzz), or less when its map
  // is smaller: more would only slow afl-fuzz down, it scans the whole map.
  std::size_t size = coverage::default_map_size;
  if (const char* s = std::getenv("AFL_MAP_SIZE")) {
    const long given = std::atol(s);
    if (given >= 64 && static_cast<std::size_t>(given) < size) size = static_cast<std::size_t>(given);
  }
  coverage::use_map(static_cast<std::uint8_t*>(shm), size);

  // Say hello with the map size, so afl-fuzz sizes its own map to ours;
  // without a server listening (a plain afl-showmap run) run once.
  constexpr std::uint32_t options_enabled = 0x80000001u, option_map_size = 0x40000000u;
  const std::uint32_t hello = options_enabled | option_map_size |
                              static_cast<std::uint32_t>((coverage::map_size() - 1) << 1);
  if (write(status_fd, &hello, 4) != 4) {
    std::vector<std::uint8_t> input;
    if (!read_input(path, input)) return 1;
    coverage::map()[0] = 1;
    run_one(input);
    return 0;
  }

  pid_t child = -1;
  bool child_stopped = false;
  for (;;) {
    std::uint32_t was_killed = 0;
    if (read(control_fd, &was_killed, 4) != 4) _exit(0);
    if (child_stopped && was_killed) {
      // afl-fuzz killed the stopped child (a timeout): reap it, fork anew.
      child_stopped = false;
      int ignored;
      waitpid(child, &ignored, 0);
    }
    if (!child_stopped) {
      child = fork();
      if (child < 0) _exit(1);
      if (child == 0) {
        close(control_fd);
        close(status_fd);
        child_loop(path);
      }
    } else {
      kill(child, SIGCONT);
      child_stopped = false;
    }
    if (write(status_fd, &child, 4) != 4) _exit(1);
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) _exit(1);
    if (WIFSTOPPED(status)) child_stopped = true;
    if (write(status_fd, &status, 4) != 4) _exit(1);
  }
}

}  // namespace vorn_fuzz::driver::afl
