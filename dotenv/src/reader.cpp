#include "dotenv/src/reader.hpp"

#include <cstdlib>
#include <map>

#include "core/src/ext/utf8.hpp"
#include "core/src/fs.hpp"
#include "support/try.hpp"

namespace vorn_dotenv::reader {
namespace {

// Substitution can double a value per line (B=$A$A, C=$B$B, ...); past this a
// value is refused rather than let a small file exhaust the compiler's memory.
constexpr std::size_t kMaxValueBytes = 1 << 20;
// And values of that size can be copied by any number of lines (B1=$A,
// B2=$A, ...), so all values of one file together are bounded too: far
// beyond any real `.env`, and this reader runs for every `.env` of a build.
constexpr std::size_t kMaxTotalBytes = 16 << 20;
constexpr std::string_view kTotalTooLong = "the values of this file are longer than 16 MiB in total";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

class Parser {
 public:
  Parser(std::string_view text, const Lookup& lookup) : text_(text), lookup_(lookup) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  std::vector<Item> run() && {
    while (true) {
      skip_blanks();
      if (at_end()) break;
      if (at_line_end()) {
        next_line();
        continue;
      }
      if (peek() == '#') {
        skip_to_next_line();
        continue;
      }
      const std::size_t start = pos_;
      const std::size_t start_line = line_;
      auto entry = parse_entry();
      if (entry && !within_total(entry->value.size())) entry = std::unexpected(std::string(kTotalTooLong));
      if (entry) {
        total_ += entry->value.size();
        defined_[entry->key] = items_.size();
        items_.emplace_back(std::move(*entry));
      } else {
        items_.emplace_back(std::unexpected(Malformed{start_line, std::move(entry).error()}));
        // Go on after the physical line the entry began on.
        pos_ = start;
        line_ = start_line;
        skip_to_next_line();
      }
    }
    return std::move(items_);
  }

 private:
  // Whether a value of `size` bytes still fits beside the entries read so far.
  bool within_total(std::size_t size) const { return size <= kMaxTotalBytes - total_; }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // At a line feed, at CR LF, or at the end.
  bool at_line_end() const { return at_end() || peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++pos_;
  }
  // Past the line end at the cursor.
  void next_line() {
    if (peek() == '\r') ++pos_;
    if (peek() == '\n') {
      ++pos_;
      ++line_;
    }
  }
  void skip_to_next_line() {
    while (!at_end() && peek() != '\n') ++pos_;
    next_line();
  }

  std::expected<Entry, std::string> parse_entry() {
    if (text_.substr(pos_).starts_with("export") && is_blank(peek(6))) {
      pos_ += 6;
      skip_blanks();
    }
    const std::size_t key_start = pos_;
    while (!at_end() && is_key_char(peek())) ++pos_;
    std::string key(text_.substr(key_start, pos_ - key_start));
    if (key.empty()) return std::unexpected("expected a key (letters, digits, `_` or `.`)");
    skip_blanks();
    if (peek() != '=') return std::unexpected("expected `=` after the key `" + key + "`");
    ++pos_;
    const std::size_t before_blanks = pos_;
    skip_blanks();
    std::string value;
    if (peek() == '\'') {
      ++pos_;
      const std::size_t end = text_.find('\'', pos_);
      if (end == std::string_view::npos) return std::unexpected("unterminated single-quoted value");
      value = text_.substr(pos_, end - pos_);
      count_lines(pos_, end);
      pos_ = end + 1;
      TRY_VOID(after_closing_quote());
    } else if (peek() == '"') {
      ++pos_;
      value = TRY(double_quoted());
      TRY_VOID(after_closing_quote());
    } else {
      value = TRY(unquoted(pos_ > before_blanks));
    }
    if (!vorn_core::ext::utf8::is_valid(value)) return std::unexpected("the value of `" + key + "` is not UTF-8");
    next_line();
    return Entry{std::move(key), std::move(value)};
  }

  void count_lines(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (text_[i] == '\n') ++line_;
  }

  // Blanks and an optional comment may follow a closing quote.
  std::expected<void, std::string> after_closing_quote() {
    skip_blanks();
    if (peek() == '#') {
      while (!at_end() && peek() != '\n' && !(peek() == '\r' && peek(1) == '\n')) ++pos_;
    }
    if (!at_line_end()) return std::unexpected("unexpected text after the closing quote");
    return {};
  }

  std::expected<std::string, std::string> double_quoted() {
    std::string out;
    while (true) {
      if (at_end()) return std::unexpected("unterminated double-quoted value");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        const char e = peek(1);
        switch (e) {
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          case '\'': out += '\''; break;
          case '$': out += '$'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          default:
            // Not an escape: the backslash stays (Windows paths, say).
            out += '\\';
            ++pos_;
            continue;
        }
        pos_ += 2;
        continue;
      }
      if (c == '$') {
        if (auto s = substitution(out); !s) return std::unexpected(std::move(s).error());
        continue;
      }
      if (c == '\n') ++line_;
      out += c;
      ++pos_;
    }
  }

  // Up to the end of the line or a comment; `blank_before` tells whether
  // blanks stood between `=` and the value (then a leading `#` is a comment).
  std::expected<std::string, std::string> unquoted(bool blank_before) {
    std::string out;
    bool prev_blank = blank_before;
    while (!at_line_end()) {
      const char c = peek();
      if (c == '#' && prev_blank) {
        while (!at_line_end()) ++pos_;
        break;
      }
      if (c == '\\' && (peek(1) == '$' || peek(1) == '#')) {
        out += peek(1);
        pos_ += 2;
        prev_blank = false;
        continue;
      }
      if (c == '$') {
        if (auto s = substitution(out); !s) return std::unexpected(std::move(s).error());
        prev_blank = false;
        continue;
      }
      out += c;
      prev_blank = is_blank(c);
      ++pos_;
    }
    while (!out.empty() && (is_blank(out.back()) || out.back() == '\r')) out.pop_back();
    return out;
  }

  // At a `$`: appends the value of ${NAME} or $NAME, or the `$` itself when
  // no name follows.
  std::expected<void, std::string> substitution(std::string& out) {
    ++pos_;  // the $
    std::string name;
    if (peek() == '{') {
      ++pos_;
      while (!at_end() && is_name_char(peek())) name += text_[pos_++];
      if (peek() != '}') return std::unexpected("unterminated `${` (expected a name and `}`)");
      ++pos_;
    } else if (is_name_start(peek())) {
      while (!at_end() && is_name_char(peek())) name += text_[pos_++];
    } else {
      out += '$';
      return {};
    }
    const std::string* value = nullptr;
    std::optional<std::string> from_env = lookup_(name);
    if (from_env) {
      value = &*from_env;
    } else if (auto it = defined_.find(name); it != defined_.end()) {
      value = &items_[it->second]->value;
    }
    if (value != nullptr) {
      if (out.size() + value->size() > kMaxValueBytes) return std::unexpected("the value is longer than 1 MiB after substitution");
      // Stopped here, before the copy, not only once the entry is complete.
      if (!within_total(out.size() + value->size())) return std::unexpected(std::string(kTotalTooLong));
      out += *value;
    }
    return {};
  }

  std::string_view text_;
  const Lookup& lookup_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  // What has been read; each value is kept here once, and ${NAME} finds the
  // latest entry of NAME by its index.
  std::vector<Item> items_;
  std::map<std::string, std::size_t, std::less<>> defined_;
  std::size_t total_ = 0;  // bytes of all values in items_
};

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr || !vorn_core::ext::utf8::is_valid(v)) return std::nullopt;
  return std::string(v);
}

std::vector<Item> parse(std::string_view text, const Lookup& lookup) { return Parser(text, lookup).run(); }

std::expected<std::vector<Item>, vorn_core::error::IoError> read_file(const std::filesystem::path& path,
                                                                     const Lookup& lookup) {
  const std::string text = TRY(vorn_core::fs::read_to_string_blocking(path));
  return parse(text, lookup);
}

}  // namespace vorn_dotenv::reader
