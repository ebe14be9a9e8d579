/*
 * Collects the settings of one manifest directory that decide how a query gets its description.
 * init_metadata lays the process environment over what load_dot_env finds and starts no process,
 * so a new record costs only file and environment reads. workspace_root does the expensive part on
 * demand: it spawns cargo, takes the root from the JSON it prints and keeps it in the record's
 * locked slot for later calls.
 */
#include "macros-core/src/query/metadata.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/json.hpp"
#include "dotenv/src/reader.hpp"
#include "support/fatal.hpp"
#include "support/try.hpp"

extern char** environ;

namespace vorn_macros_core::query::metadata {

// constinit guarantees constant initialisation, so the object can be used from other static
// initialisers whatever their order.
constinit vorn_support::Lazy<vorn_support::Mutex<MetadataMap>> METADATA;

namespace {

namespace fs = std::filesystem;
using vorn_core::error::io_error_debug;

std::string debug_path(const fs::path& p) { return vorn_core::ext::utf8::debug_quote(p.native()); }

// The first regular file `.env` in the working directory or one of its
// parents; none on any failure other than a missing entry.
std::optional<fs::path> find_dot_env_upwards() {
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return std::nullopt;
  while (true) {
    const fs::path candidate = dir / ".env";
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0) {
      // Anything else called `.env`, such as a directory, is passed over and the search goes on in
      // the parent.
      if (S_ISREG(st.st_mode)) return candidate;
    } else if (errno != ENOENT) {
      return std::nullopt;
    }
    const fs::path parent = dir.parent_path();
    // The root directory is its own parent, which ends the loop once its `.env` was tried: `/a/b`,
    // `/a`, `/`, then stop.
    if (parent == dir || parent.empty()) return std::nullopt;
    dir = parent;
  }
}

// Runs `program metadata --format-version=1 --no-deps` in `dir` and returns
// what it printed on standard output, whatever its exit status. Standard
// input is empty, standard error is dropped, and `__CARGO_FIX_PLZ` is left
// out of its environment. Fails only when the child cannot be started.
std::expected<std::string, std::error_code> run_cargo_metadata(const std::string& program, const fs::path& dir) {
  int out[2];
  // Close-on-exec keeps both ends out of other programs this process may start meanwhile; one that
  // held the write end would delay end of file below. The copy that dup2 makes on descriptor 1
  // does not inherit the flag, so the child can still write.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::system_category()));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Changes the directory in the child only; the working directory of this process, which other
  // threads share, stays as it is.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  std::vector<char*> envp;
  // The entries are borrowed pointers into the live environment, so it must not change before the
  // spawn. The `=` in the prefix makes the test match that one name and not longer ones.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("__CARGO_FIX_PLZ=")) continue;
    envp.push_back(*e);
  }
  envp.push_back(nullptr);
  std::string arg0 = program, arg1 = "metadata", arg2 = "--format-version=1", arg3 = "--no-deps";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};

  pid_t pid = 0;
  // The error comes back as the return value and not through errno, hence `rc` in the error code
  // below.
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::unexpected(std::error_code(rc, std::system_category()));
  }

  std::string text;
  char buf[16384];
  // Ends at end of file, which can come only because this process closed its own write end above.
  // A read interrupted by a signal is repeated.
  while (true) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  // Waits only after the pipe is drained: a child with more output than the pipe holds would block
  // in write and never exit. The wait itself is needed so that no zombie stays behind.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

// The one key read from the metadata: {"workspace_root": "..."} (other keys
// ignored) or ["..."].
vorn_core::json::Result<fs::path> read_cargo_metadata(std::string_view text) {
  namespace json = vorn_core::json;
  const json::Value value = TRY(json::parse(text));
  static constexpr std::string_view fields[] = {"workspace_root"};
  std::string root;
  const auto present = TRY(json::read_record(value, json::RecordShape{"CargoMetadata", fields, 1},
                                             [&](std::size_t, const json::Value& f) -> json::Result<void> {
                                               root = TRY(json::read_string(f));
                                               return {};
                                             }));
  if (!present[0]) return std::unexpected(json::Error::missing_field("workspace_root"));
  return fs::path(root);
}

}  // namespace

std::optional<std::string> env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr || !vorn_core::ext::utf8::is_valid(v)) return std::nullopt;
  return std::string(v);
}

DotEnv load_dot_env(const fs::path& manifest_dir) {
  std::vector<vorn_dotenv::reader::Item> items;
  const fs::path local = manifest_dir / ".env";
  std::error_code ec;
  // An existing local file ends the search even if it holds none of the three keys. If the check
  // itself fails, exists returns false and the upward search runs instead.
  if (fs::exists(local, ec)) {
    auto read = vorn_dotenv::reader::read_file(local);
    if (!read) {
      vorn_support::fatal("failed to load environment from " + debug_path(local) + ", " + read.error().display());
    }
    items = std::move(*read);
  } else if (auto found = find_dot_env_upwards()) {
    if (auto read = vorn_dotenv::reader::read_file(*found)) items = std::move(*read);
  }

  DotEnv values;
  for (auto& item : items) {
    if (!item) continue;  // malformed: skipped
    if (item->key == "DATABASE_URL") {
      values.database_url = std::move(item->value);
    } else if (item->key == "VORN_OFFLINE") {
      values.offline = std::move(item->value);
    } else if (item->key == "VORN_OFFLINE_DIR") {
      values.offline_dir = std::move(item->value);
    }
  }
  return values;
}

Metadata init_metadata(const std::string& manifest_dir) {
  Metadata m;
  m.manifest_dir = fs::path(manifest_dir);
  DotEnv dot_env = load_dot_env(m.manifest_dir);

  // A value in the environment, whatever it is, hides the `.env` one.
  std::optional<std::string> offline = env("VORN_OFFLINE");
  // With VORN_OFFLINE=0 in the environment and `true` in `.env`, offline stays false. A value that
  // is not UTF-8 counts as unset, so there the `.env` one applies.
  if (!offline) offline = std::move(dot_env.offline);
  if (offline) {
    std::string lower = *offline;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // `TRUE` and `1` switch offline mode on; `yes`, or `true` with a space around it, leaves it
    // off.
    m.offline = lower == "true" || *offline == "1";
  }

  m.database_url = env("DATABASE_URL");
  if (!m.database_url) m.database_url = std::move(dot_env.database_url);
  m.offline_dir = std::move(dot_env.offline_dir);
  return m;
}

fs::path Metadata::workspace_root() const {
  // The lock stays held while cargo runs, so a second caller waits and then finds the slot filled.
  // The slot is reached through a shared_ptr, which lets this const method fill it and makes
  // copies of the record share one result.
  auto slot = workspace_root_->lock();
  if (!*slot) {
    const char* cargo = std::getenv("CARGO");
    if (cargo == nullptr) vorn_support::fatal("`CARGO` must be set: NotPresent");
    if (!vorn_core::ext::utf8::is_valid(cargo)) {
      vorn_support::fatal("`CARGO` must be set: NotUnicode(" + vorn_core::ext::utf8::debug_quote(cargo) + ")");
    }
    auto output = run_cargo_metadata(cargo, manifest_dir);
    if (!output) vorn_support::fatal("Could not fetch metadata: " + io_error_debug(output.error()));
    // The exit status was not kept, so a cargo run that fails without printing JSON shows up here
    // as invalid output. The slot is assigned only after this check and stays empty on failure.
    auto root = read_cargo_metadata(*output);
    if (!root) vorn_support::fatal("Invalid `cargo metadata` output: " + root.error().debug());
    *slot = std::move(*root);
  }
  // The path is copied out before the lock is released.
  return **slot;
}

}  // namespace vorn_macros_core::query::metadata
