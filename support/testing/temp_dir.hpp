#pragma once
// Fixtures for tests and benchmarks that touch the file system and the
// environment: a temporary directory removed afterwards (with regular files,
// FIFOs and symbolic links made in it), and an environment
// variable set for a fixture's lifetime and restored after it.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn_support::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "vorn-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Creates (with its parents) and returns the directory `name` below the root.
  std::filesystem::path dir(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return path_ / name;
  }
  // Writes `contents` to the file `name` below the root and returns its path.
  std::filesystem::path file(const std::string& name, std::string_view contents = "SELECT 1;") const {
    const std::filesystem::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  // Makes the FIFO `name` below the root and returns its path.
  std::filesystem::path fifo(const std::string& name) const {
    const std::filesystem::path p = path_ / name;
    if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return p;
  }
  // Makes `name` below the root a symbolic link to `target` and returns its path.
  std::filesystem::path symlink(const std::string& name, const std::filesystem::path& target) const {
    const std::filesystem::path p = path_ / name;
    std::filesystem::create_symlink(target, p);
    return p;
  }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is none.
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    set(value);
  }
  ~ScopedEnv() { set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> saved_;
};

// A temporary package directory with CARGO_MANIFEST_DIR pointing at it.
class TempPackage : public TempDir {
 public:
  explicit TempPackage(std::string_view prefix = "vorn-package")
      : TempDir(prefix), manifest_dir_("CARGO_MANIFEST_DIR", path().string()) {}
  const std::filesystem::path& root() const { return path(); }

 private:
  ScopedEnv manifest_dir_;
};

}  // namespace vorn_support::testing
