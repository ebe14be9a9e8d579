/*
 * Sets up a temporary package folder for the process and judges whether macro input could name a
 * path outside it. The first enter() creates the folder and changes the environment; later calls
 * return the same path. confined() needs no folder, as it looks only at the text of literals.
 */
#include "fuzz/support/sandbox.hpp"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/tokens.hpp"
#include "rust-syntax/src/literal.hpp"

namespace vorn_fuzz::support::sandbox {
namespace {

namespace fs = std::filesystem;
namespace rs = rust_syntax;
using namespace rust_syntax::token;

// The temporary stream closes at the end of the statement, so the file is flushed on return.
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

fs::path create() {
  std::string templ = (fs::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so templ holds the real name only after this
  // call.
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror("vorn-fuzz: mkdtemp");
    std::abort();
  }
  fs::path root = templ;
  fs::create_directories(root / "migrations");
  write(root / "Cargo.toml", "[package]\nname = \"sandbox\"\nversion = \"0.0.0\"\n");
  write(root / "migrations" / "1_create.sql", "CREATE TABLE t (id INT);\n");
  write(root / "migrations" / "2_fill.up.sql", "INSERT INTO t VALUES (1);\n");
  write(root / "migrations" / "2_fill.down.sql", "DELETE FROM t;\n");
  write(root / "migrations" / "3_plain.sql", "-- no-transaction\nSELECT 1;\n");
  return root;
}

// Whether a path text could lead outside a folder it is joined to.
bool escapes(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '~') return true;
  // Any two dots in a row count, so a harmless name like `a..b` is refused too.
  return path.find("..") != std::string_view::npos;
}

// Removes the folder when the process ends normally.
struct Owned {
  fs::path path;
  ~Owned() {
    // The error code keeps a failed removal from throwing out of the destructor. An abort runs no
    // static destructors, so the folder then stays behind.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

const fs::path& enter() {
  // A function-local static runs its initializer once, and its destructor removes the folder at
  // normal exit.
  static const Owned root{[] {
    fs::path r = create();
    setenv("CARGO_MANIFEST_DIR", r.c_str(), 1);
    for (const char* v : {"DATABASE_URL", "VORN_OFFLINE_DIR", "VORN_OFFLINE", "CARGO"}) unsetenv(v);
    return r;
  }()};
  return root.path;
}

bool confined(std::span<const TokenStream> streams) {
  return tokens::for_each_leaf(streams, [](const rs::token::TokenTree& t) {
    const auto* l = t.literal();
    if (!l) return true;
    // Both forms are judged: a string written `\x2e\x2e/a` shows its two dots only once decoded,
    // and a leading slash is hidden behind the quote in the raw text.
    if (escapes(l->text)) return false;
    auto value = rs::literal::string_value(*l);
    return !(value && escapes(*value));
  });
}

}  // namespace vorn_fuzz::support::sandbox
