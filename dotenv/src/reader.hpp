#pragma once
// A reader of `.env` files: key/value entries, without touching the process
// environment.
//
// Syntax, one entry per line (a quoted value may run over several lines):
//   # a comment line; blank lines are skipped
//   KEY=value                 unquoted: trimmed, ` #` starts a comment,
//                             `\$` and `\#` are the plain characters
//   export KEY=value          `export ` in front is allowed
//   KEY = value               blanks around `=` are allowed
//   KEY='literal ${X} \n'     single quotes: taken as written
//   KEY="a\n\"b\" ${X}"       double quotes: escapes \\ \" \' \$ \n \r \t
//                             (any other backslash stays), may span lines
//   KEY=${OTHER}/x            ${NAME} or $NAME: the process environment's
//                             value of NAME, else the value of an earlier
//                             entry, else nothing
// A key is letters, digits, `_` and `.`. A line that does not fit (no `=`,
// a bad key, an unterminated quote or `${`, text after a closing quote, a
// value that is not UTF-8 or longer than 1 MiB after substitution, a value
// that would take the file's values past 16 MiB in total) is reported as
// malformed with its line number and skipped; reading goes on at the next
// line. A UTF-8 byte-order mark at the start and CR LF line ends are
// accepted.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/error.hpp"

namespace vorn_dotenv::reader {

struct Entry {
  std::string key;
  std::string value;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// A line that is not an entry: its 1-based number and what is wrong.
struct Malformed {
  std::size_t line = 0;
  std::string message;
  friend bool operator==(const Malformed&, const Malformed&) = default;
};

using Item = std::expected<Entry, Malformed>;

// How ${NAME} is looked up outside the file; the process environment by
// default (a value that is not UTF-8 counts as unset).
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_env(const std::string& name);

// The entries and malformed lines of a text, in order.
std::vector<Item> parse(std::string_view text, const Lookup& lookup = process_env);

// Reads and parses a file; fails only when the file cannot be read, a FIFO
// or a device among them (vorn_core::fs; the caller shows its display text).
std::expected<std::vector<Item>, vorn_core::error::IoError> read_file(const std::filesystem::path& path,
                                                                     const Lookup& lookup = process_env);

}  // namespace vorn_dotenv::reader
