/*
 * Checks how the settings for query macros are gathered from the environment and a `.env` file,
 * and how the workspace root is obtained by running cargo. Tests set up a temporary package and
 * scoped variables, then call init_metadata or load_dot_env and compare the fields. For
 * workspace_root() a shell script takes the place of cargo and logs its calls, which shows how
 * often and in what surroundings it ran. Environment and working directory belong to the whole
 * process, so they are changed through scoped objects.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "macros-core/src/query/metadata.hpp"
#include "support/fatal.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vorn_macros_core::query::metadata::init_metadata;
using vorn_macros_core::query::metadata::load_dot_env;
using vorn_macros_core::query::metadata::Metadata;
using vorn_support::testing::ScopedEnv;
using vorn_support::testing::TempDir;
using vorn_support::testing::TempPackage;

// Runs `body` and returns the message of the Fatal it throws ("" if none).
template <class F>
std::string fatal_message(F&& body) {
  // Other exception types are not caught here, so they fail the test instead of looking like an
  // empty message.
  try {
    body();
  } catch (const vorn_support::Fatal& f) {
    return f.what();
  }
  return "";
}

// A file that cannot be opened gives an empty string, so a log that was never written reads as no
// calls.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The working directory changed for a test's lifetime.
class ScopedCwd {
 public:
  // The old directory is saved before the change, as members are initialised ahead of the
  // constructor body. Declare the object after the TempDir it enters, so that the process leaves
  // the directory before that TempDir is destroyed.
  explicit ScopedCwd(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(QueryMetadata, OfflineFlagAndPrecedence) {
  struct Case {
    std::optional<std::string> env_offline;
    std::optional<std::string> dot_env_offline;
    bool offline;
  };
  // An empty optional means unset, which differs from an empty string: `{"", "true", false}` is
  // off because a variable that is set wins over `.env` even when empty. What turns the flag on is
  // `true` in any letter case or exactly `1`; `01` and ` true` do not.
  const Case cases[] = {
      {"true", {}, true},       {"TRUE", {}, true},      {"tRuE", {}, true},   {"1", {}, true},
      {"yes", {}, false},       {"0", {}, false},        {"01", {}, false},    {" true", {}, false},
      {{}, "True", true},       {{}, "1", true},         {{}, "no", false},    {{}, {}, false},
      {"false", "true", false}, {"", "true", false},     {"1", "false", true},
  };
  for (const auto& c : cases) {
    TempPackage pkg;
    ScopedEnv offline("VORN_OFFLINE", c.env_offline);
    ScopedEnv url("DATABASE_URL", std::nullopt);
    if (c.dot_env_offline) pkg.file(".env", "VORN_OFFLINE=" + *c.dot_env_offline + "\n");
    EXPECT_EQ(init_metadata(pkg.root().string()).offline, c.offline)
        << "env " << c.env_offline.value_or("<unset>") << ", .env " << c.dot_env_offline.value_or("<unset>");
  }
}

TEST(QueryMetadata, DatabaseUrlAndOfflineDir) {
  TempPackage pkg;
  ScopedEnv offline("VORN_OFFLINE", std::nullopt);
  pkg.file(".env",
           "DATABASE_URL=mysql://first\n"
           "this line is malformed\n"
           "OTHER=ignored\n"
           "export DATABASE_URL=\"mysql://second\"\n"
           "VORN_OFFLINE_DIR=${HOME_OF_TEST}/cache\n");
  ScopedEnv home("HOME_OF_TEST", "/h");
  {
    // The environment's DATABASE_URL wins, even when empty; VORN_OFFLINE_DIR
    // comes from `.env` only.
    ScopedEnv url("DATABASE_URL", "");
    ScopedEnv dir("VORN_OFFLINE_DIR", "/from/env");
    const Metadata m = init_metadata(pkg.root().string());
    EXPECT_EQ(m.database_url, std::optional<std::string>(""));
    EXPECT_EQ(m.offline_dir, std::optional<std::string>("/h/cache"));
    EXPECT_EQ(m.manifest_dir, pkg.root());
  }
  {
    ScopedEnv url("DATABASE_URL", std::nullopt);
    const Metadata m = init_metadata(pkg.root().string());
    EXPECT_EQ(m.database_url, std::optional<std::string>("mysql://second"));
  }
  {
    TempPackage bare;
    ScopedEnv url("DATABASE_URL", std::nullopt);
    ScopedEnv dir("VORN_OFFLINE_DIR", "/from/env");
    // The package has no `.env`, so the search would go on from the working directory; moving that
    // here keeps a file near the test's start directory from being picked up.
    ScopedCwd cwd(bare.root());
    const Metadata m = init_metadata(bare.root().string());
    EXPECT_EQ(m.database_url, std::nullopt);
    EXPECT_EQ(m.offline_dir, std::nullopt);
    EXPECT_FALSE(m.offline);
  }
}

TEST(QueryMetadata, DotEnvFoundUpwardsFromTheWorkingDirectory) {
  TempDir outer;
  outer.file(".env", "DATABASE_URL=mysql://upwards\nVORN_OFFLINE_DIR=up\n");
  // The working directory lies three levels below the file, so the search has to pass c, b and a
  // before it finds one.
  const fs::path deep = outer.dir("a/b/c");
  TempPackage pkg;  // no .env of its own
  ScopedCwd cwd(deep);
  auto values = load_dot_env(pkg.root());
  EXPECT_EQ(values.database_url, std::optional<std::string>("mysql://upwards"));
  EXPECT_EQ(values.offline_dir, std::optional<std::string>("up"));

  // The manifest directory's own file is preferred.
  pkg.file(".env", "DATABASE_URL=mysql://own\n");
  EXPECT_EQ(load_dot_env(pkg.root()).database_url, std::optional<std::string>("mysql://own"));
}

TEST(QueryMetadata, DotEnvUpwardsStopsAtNonFilesAndIgnoresUnreadableOnes) {
  TempDir outer;
  outer.file(".env", "DATABASE_URL=mysql://outer\n");
  outer.dir("inner/.env");  // a directory named .env is not taken; the search goes on
  TempPackage pkg;
  {
    ScopedCwd cwd(outer.path() / "inner");
    EXPECT_EQ(load_dot_env(pkg.root()).database_url, std::optional<std::string>("mysql://outer"));
  }
  if (::geteuid() != 0) {
    TempDir locked;
    const fs::path f = locked.file(".env", "DATABASE_URL=x\n");
    ::chmod(f.c_str(), 0);
    ScopedCwd cwd(locked.path());
    // A file found by the upward search is optional, so failing to read it just leaves the values
    // empty. In the manifest directory a failure is fatal, as the next test shows.
    EXPECT_EQ(load_dot_env(pkg.root()).database_url, std::nullopt);
  }
}

TEST(QueryMetadata, UnreadableDotEnvInTheManifestDirectoryIsFatal) {
  TempPackage pkg;
  // Unlike in the upward search, a directory with this name is not passed over here: it is opened
  // as the file, and the read error ends in a Fatal.
  pkg.dir(".env");
  EXPECT_EQ(fatal_message([&] { load_dot_env(pkg.root()); }),
            "failed to load environment from \"" + pkg.root().string() + "/.env\", Is a directory (os error 21)");
}

class FakeCargo {
 public:
  // A `cargo` that logs its arguments, working directory and whether
  // __CARGO_FIX_PLZ reached it, prints `stdout_text` and fails.
  explicit FakeCargo(const std::string& stdout_text) {
    // `$(cat)` logs what arrives on standard input and would wait for ever if that were left open.
    // The quoted 'JSON' marker stops the shell from expanding anything in the text. Exit status 3
    // and the warning on stderr show that the caller goes by the standard output alone.
    script_ = dir_.file("cargo",
                        "#!/bin/sh\n"
                        "echo \"$* | $(pwd) | ${__CARGO_FIX_PLZ-unset} | $(cat)\" >> '" +
                            (dir_.path() / "log").string() +
                            "'\n"
                            "echo 'some warning' >&2\n"
                            "cat <<'JSON'\n" +
                            stdout_text + "\nJSON\nexit 3\n");
    ::chmod(script_.c_str(), 0755);
  }
  const fs::path& path() const { return script_; }
  std::string log() const { return read_text(dir_.path() / "log"); }

 private:
  TempDir dir_;
  fs::path script_;
};

TEST(QueryMetadata, WorkspaceRootRunsCargoMetadataOnce) {
  TempPackage pkg;
  FakeCargo cargo(R"({"packages": [], "workspace_root": "/work/space", "version": 1})");
  ScopedEnv cargo_env("CARGO", cargo.path().string());
  ScopedEnv fix("__CARGO_FIX_PLZ", "1");
  const Metadata m = init_metadata(pkg.root().string());
  EXPECT_EQ(m.workspace_root(), fs::path("/work/space"));
  EXPECT_EQ(m.workspace_root(), fs::path("/work/space"));
  const Metadata copy = m;  // a copy shares the record's slot
  EXPECT_EQ(copy.workspace_root(), fs::path("/work/space"));
  // Three calls leave one line, so the result is kept after the first and shared with the copy.
  // The line also shows that cargo runs in the manifest directory, that __CARGO_FIX_PLZ is removed
  // although it is set here, and that standard input is empty.
  EXPECT_EQ(cargo.log(), "metadata --format-version=1 --no-deps | " + pkg.root().string() + " | unset | \n");

  // A new record runs it again.
  EXPECT_EQ(init_metadata(pkg.root().string()).workspace_root(), fs::path("/work/space"));
  const std::string log = cargo.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST(QueryMetadata, WorkspaceRootFatalConditions) {
  TempPackage pkg;
  {
    ScopedEnv cargo_env("CARGO", std::nullopt);
    EXPECT_EQ(fatal_message([&] { init_metadata(pkg.root().string()).workspace_root(); }),
              "`CARGO` must be set: NotPresent");
  }
  {
    // The variable is set but names no existing file, so starting the process fails and there is
    // no output to parse.
    ScopedEnv cargo_env("CARGO", (pkg.root() / "no-such-cargo").string());
    EXPECT_EQ(fatal_message([&] { init_metadata(pkg.root().string()).workspace_root(); }),
              "Could not fetch metadata: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  }
  struct Case {
    const char* output;
    const char* message;
  };
  // These are valid JSON of the wrong shape. An array is accepted as a form of the struct, so `[]`
  // is faulted for its length and not its type. The message is printed as a quoted string, hence
  // the backslashes around x.
  const Case cases[] = {
      {R"({"workspace_root": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"packages": []})", "missing field `workspace_root`"},
      {R"([])", "invalid length 0, expected struct CargoMetadata with 1 element"},
      {R"("x")", R"(invalid type: string \"x\", expected struct CargoMetadata)"},
  };
  for (const auto& c : cases) {
    FakeCargo cargo(c.output);
    ScopedEnv cargo_env("CARGO", cargo.path().string());
    EXPECT_EQ(fatal_message([&] { init_metadata(pkg.root().string()).workspace_root(); }),
              std::string("Invalid `cargo metadata` output: json::Error(\"") + c.message + "\")")
        << c.output;
  }
  // Text that is not JSON fails at its first character. The comparison stops after the position,
  // so the rest of the parser's wording is left open.
  FakeCargo not_json("warning: not json");
  ScopedEnv cargo_env("CARGO", not_json.path().string());
  EXPECT_TRUE(fatal_message([&] { init_metadata(pkg.root().string()).workspace_root(); })
                  .starts_with("Invalid `cargo metadata` output: json::Error(\"parse error at line 1, column 1"));
}

}  // namespace
