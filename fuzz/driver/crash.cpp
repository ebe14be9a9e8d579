/*
 * Saves the running input to a file when the process dies or hangs. install copies the settings
 * into static storage and hooks the sanitizer's death callback or, without one, the fault signals;
 * SIGABRT is hooked either way, and a one-second timer when there is a timeout. The caller names
 * each input with set_current before it runs and calls finished_one after it. The handlers read
 * that shared state, and dump writes at most one artifact per process. write_input builds names
 * the same way for use outside handlers.
 */
#include "fuzz/driver/crash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Present when a sanitizer runtime is linked: it reports the fault, then
// calls back before the process dies.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace vorn_fuzz::driver::crash {
namespace {

// A plain static copy, so handlers never touch a std::string; a prefix over 4095 bytes is cut.
char prefix_buf[4096];
const std::uint8_t* current_data = nullptr;
std::size_t current_size = 0;
std::atomic<std::uint64_t> progress{0};
unsigned timeout = 0;
// One death can reach dump twice, for example through the sanitizer callback and then SIGABRT;
// only the first call gets past this flag.
std::atomic<bool> dumped{false};

// Everything below runs in signal handlers: no allocation, only write(2).
void say(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

// The name depends on the content alone, so saving the same input again reuses its file. Empty
// input gives the start value, hence "crash-cbf29ce484222325".
std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// Builds prefix + kind + "-" + 16 hex digits into out (async-signal-safe).
void artifact_path(char* out, std::size_t cap, const char* prefix, const char* kind,
                   const std::uint8_t* data, std::size_t size) {
  std::size_t n = 0;
  auto put = [&](char c) {
    // Keeps one byte free for the final NUL; characters that do not fit are dropped.
    if (n + 1 < cap) out[n++] = c;
  };
  for (const char* p = prefix; *p; ++p) put(*p);
  for (const char* p = kind; *p; ++p) put(*p);
  put('-');
  std::uint64_t h = fnv1a(data, size);
  for (int i = 15; i >= 0; --i) put("0123456789abcdef"[(h >> (4 * i)) & 0xF]);
  out[n] = '\0';
}

bool write_file(const char* path, const std::uint8_t* data, std::size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take only part of the data, so go on from where it stopped.
  while (done < size) {
    ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  close(fd);
  return done == size;
}

void dump(const char* kind) {
  if (dumped.exchange(true) || current_data == nullptr) return;
  // Room for the longest case: 4095 bytes of prefix, "timeout", the dash, 16 digits and the NUL
  // make 4120.
  char path[4200];
  artifact_path(path, sizeof path, prefix_buf, kind, current_data, current_size);
  if (write_file(path, current_data, current_size)) {
    say("==vorn-fuzz== ");
    say(kind);
    say(": the input was written to ");
    say(path);
    say("\n");
  } else {
    say("==vorn-fuzz== could not write the failing input\n");
  }
}

void on_death() { dump("crash"); }

void on_fatal_signal(int sig) {
  dump("crash");
  // With the default action back, the raised signal ends the process, so the parent sees the real
  // cause of death. The signal is blocked while its handler runs and takes effect on return.
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_alarm(int) {
  // Starts at a value the count does not have, so the first tick only records it. With a timeout
  // of 2, one tick records the count and the next two find it unchanged; the second of those
  // fires.
  static std::uint64_t seen = ~0ull;
  static unsigned still = 0;
  const std::uint64_t now = progress.load(std::memory_order_relaxed);
  if (now != seen) {
    seen = now;
    still = 0;
    return;
  }
  if (++still < timeout) return;
  say("==vorn-fuzz== an input ran longer than the timeout\n");
  dump("timeout");
  _exit(70);
}

}  // namespace

void install(const std::string& prefix, unsigned timeout_seconds) {
  std::snprintf(prefix_buf, sizeof prefix_buf, "%s", prefix.c_str());
  timeout = timeout_seconds;

  if (__sanitizer_set_death_callback != nullptr) {
    // The sanitizer reports faults (stack overflow included); it calls back.
    __sanitizer_set_death_callback(on_death);
  } else {
    // Stack overflow needs its own stack to report on.
    static char alt_stack[1 << 16];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      struct sigaction sa {};
      sa.sa_handler = on_fatal_signal;
      // Without this flag the handler would start on the overflowed stack and fault again. The
      // alternate stack belongs to the thread that calls install.
      sa.sa_flags = SA_ONSTACK;
      sigaction(sig, &sa, nullptr);
    }
  }
  // abort() (a failed check, std::terminate) is not the sanitizers' business.
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigaction(SIGABRT, &sa, nullptr);

  if (timeout > 0) {
    struct sigaction al {};
    al.sa_handler = on_alarm;
    // Restarts interrupted system calls where possible, so the tick each second does not make a
    // target's blocking read fail with EINTR.
    al.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &al, nullptr);
    itimerval tv{};
    tv.it_interval.tv_sec = 1;
    tv.it_value.tv_sec = 1;
    // This timer runs on wall-clock time, so an input that sleeps or blocks is caught as well as
    // one that spins.
    setitimer(ITIMER_REAL, &tv, nullptr);
  }
}

void set_current(const std::uint8_t* data, std::size_t size) {
  current_data = data;
  current_size = size;
}

void finished_one() { progress.fetch_add(1, std::memory_order_relaxed); }

std::string write_input(const std::string& prefix, const char* kind, const std::uint8_t* data,
                        std::size_t size) {
  char path[4200];
  artifact_path(path, sizeof path, prefix.c_str(), kind, data, size);
  write_file(path, data, size);
  return path;
}

}  // namespace vorn_fuzz::driver::crash
