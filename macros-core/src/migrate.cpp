#include "macros-core/src/migrate.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/migrate/source.hpp"
#include "macros-core/src/common.hpp"
#include "rust-syntax/src/literal.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::migrate {
namespace fs = std::filesystem;
using rust_syntax::token::Delimiter;
using rust_syntax::token::Group;
using rust_syntax::token::Ident;
using rust_syntax::token::Literal;
using rust_syntax::token::Punct;
using rust_syntax::token::Spacing;
using rust_syntax::token::Span;
using rust_syntax::token::TokenStream;
using rust_syntax::token::TokenTree;
using vorn_core::migrate::migration_type::MigrationType;
using vorn_core::migrate::source::ResolvedMigration;
using vorn_core::migrate::source::ResolveError;
using vorn_core::error::io_error_display;

namespace {

// fs::canonical, except that a path holding a NUL byte is refused instead of
// being cut short at the NUL by the operating system.
[[nodiscard]] std::expected<fs::path, std::error_code> canonicalize(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  // The error_code overload reports failure by value instead of throwing. A path that does not
  // exist is a failure too, as fs::canonical resolves only existing paths.
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(ec);
  return canonical;
}

// The migrations directory at `path` (no NUL in it), open, and its
// canonical path: the path's own text when it was opened through no link
// (open_through_no_link), else the one the system gives the open directory
// in /proc/self/fd; either holds no link, `.` or `..`, so every component of
// a package's path need not be resolved again (a system call each). Nothing
// when the directory does not open or the system does not say (no /proc, a
// directory deleted since): the caller then goes the long way, whose errors
// are the ones reported.
struct OpenDirectory {
  int fd;
  std::string canonical;
};

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// An absolute path without its `.` components and repeated or trailing `/`:
// what canonicalising it gives when none of its components is a link.
// Nothing for a relative path or one with `..` (only the filesystem knows
// what that names).
std::optional<std::string> lexically_canonical(std::string_view text) {
  if (text.empty() || text[0] != '/') return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '/') {
      ++i;
      continue;
    }
    const std::size_t end = std::min(text.find('/', i), text.size());
    const std::string_view component = text.substr(i, end - i);
    if (component == "..") return std::nullopt;
    if (component != ".") {
      out += '/';
      out += component;
    }
    i = end;
  }
  if (out.empty()) out = "/";
  return out;
}

// The directory at `text` opened through no link at all (openat2 refuses
// one anywhere on the way): then `text`, written as canonicalize would,
// is its canonical path. -1 otherwise: a link on the way, a kernel without
// openat2 or a filter refusing it, or a failure the long way meets again.
int open_through_no_link(const std::string& text) {
  struct open_how how {};
  how.flags = directory_flags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, text.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

std::optional<OpenDirectory> open_canonical(const std::string& path) {
  // Most paths hold no link: the text is the canonical path then, and the
  // system need not be asked for it.
  if (auto canonical = lexically_canonical(path)) {
    if (const int fd = open_through_no_link(*canonical); fd >= 0) {
      return OpenDirectory{fd, std::move(*canonical)};
    }
  }
  int fd;
  do {
    fd = ::open(path.c_str(), directory_flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, target.data(), target.size());
  constexpr std::string_view deleted = " (deleted)";
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/' ||
      std::string_view(target.data(), static_cast<std::size_t>(n)).ends_with(deleted)) {
    ::close(fd);
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(n));
  return OpenDirectory{fd, std::move(target)};
}

// The migrator's tokens are built directly rather than quasi-quoted: a
// migration is some seventy trees around 48 checksum literals, and
// interpolating them through templates (each migration's stream copied into
// its binding, then again into the migrator) took most of a call's time.
// They are the tokens the quasi-quoter made of the templates
//
//   ::vorn::migrate::Migrator {
//       migrations: ::std::borrow::Cow::Borrowed(&[#(#migrations),*]),
//       ..::vorn::migrate::Migrator::DEFAULT
//   }
//   ::vorn::migrate::Migration {
//       version: #version,
//       description: ::std::borrow::Cow::Borrowed(#description),
//       migration_type: #migration_type,
//       sql: ::std::borrow::Cow::Borrowed(#sql),
//       no_tx: #no_tx,
//       checksum: ::std::borrow::Cow::Borrowed(&[#(#checksum),*]),
//   }
//
// every one with the call-site span, each punct Alone except the first of
// `::` and `..` (Joint, as the lexer reads them).

Punct punct(char ch, Spacing spacing = Spacing::Alone) {
  return Punct{ch, spacing, Span::call_site()};
}

Ident ident(std::string_view name) { return Ident{std::string(name), false, Span::call_site()}; }

// `::a::b::c`.
void push_global_path(TokenStream& out, std::initializer_list<std::string_view> segments) {
  for (std::string_view segment : segments) {
    out.push(punct(':', Spacing::Joint));
    out.push(punct(':'));
    out.push(ident(segment));
  }
}

TokenStream global_path(std::initializer_list<std::string_view> segments) {
  TokenStream out;
  push_global_path(out, segments);
  return out;
}

// The runtime library's MigrationType values, in type_index's order.
constexpr std::string_view type_names[3] = {"Simple", "ReversibleUp", "ReversibleDown"};

// The fixed trees, made once and copied into every expansion (copying a
// tree costs less than making one, a punct too).
struct Fixed {
  TokenTree comma = punct(',');
  TokenTree colon = punct(':');
  TokenTree bang = punct('!');
  TokenTree ampersand = punct('&');
  TokenTree include_str = ident("include_str");
  TokenTree compile_error = ident("compile_error");
  TokenStream migrator = global_path({"vorn", "migrate", "Migrator"});
  TokenStream migration = global_path({"vorn", "migrate", "Migration"});
  TokenStream cow_borrowed = global_path({"std", "borrow", "Cow", "Borrowed"});
  TokenStream migration_types[3] = {
      global_path({"vorn", "migrate", "MigrationType", type_names[0]}),
      global_path({"vorn", "migrate", "MigrationType", type_names[1]}),
      global_path({"vorn", "migrate", "MigrationType", type_names[2]}),
  };
  TokenTree version = ident("version");
  TokenTree description = ident("description");
  TokenTree migration_type = ident("migration_type");
  TokenTree sql = ident("sql");
  TokenTree no_tx = ident("no_tx");
  TokenTree checksum = ident("checksum");
  TokenTree true_ = ident("true");
  TokenTree false_ = ident("false");
  // `0u8` to `255u8`, as lit_uint writes them.
  std::vector<TokenTree> bytes = [] {
    std::vector<TokenTree> out;
    out.reserve(256);
    for (unsigned b = 0; b < 256; ++b) {
      out.emplace_back(rust_syntax::literal::lit_uint(b, "u8", Span::call_site()));
    }
    return out;
  }();

  // A migration literal's fields, per migration type: the fixed trees in
  // place and a placeholder at each of the five that differ, which every
  // migration overwrites in its copy (one copy of the whole list costs less
  // than appending its pieces one by one).
  struct Fields {
    std::vector<TokenTree> trees;
    std::size_t version_at = 0, description_at = 0, sql_at = 0, no_tx_at = 0, checksum_at = 0;
  };
  Fields fields[3] = {fields_of(0), fields_of(1), fields_of(2)};

  // `version: _, description: ::std::borrow::Cow::Borrowed _, migration_type:
  // TYPE, sql: ::std::borrow::Cow::Borrowed _, no_tx: _, checksum:
  // ::std::borrow::Cow::Borrowed _,` for the type's path at `type`.
  Fields fields_of(std::size_t type) const {
    Fields out;
    std::vector<TokenTree>& t = out.trees;
    const auto slot = [&] {
      t.push_back(comma);
      return t.size() - 1;
    };
    const auto push_path = [&](const TokenStream& path) { t.insert(t.end(), path.begin(), path.end()); };
    const auto borrowed = [&](const TokenTree& name) {
      t.push_back(name);
      t.push_back(colon);
      push_path(cow_borrowed);
      const std::size_t at = slot();
      t.push_back(comma);
      return at;
    };
    t.push_back(version);
    t.push_back(colon);
    out.version_at = slot();
    t.push_back(comma);
    out.description_at = borrowed(description);
    t.push_back(migration_type);
    t.push_back(colon);
    push_path(migration_types[type]);
    t.push_back(comma);
    out.sql_at = borrowed(sql);
    t.push_back(no_tx);
    t.push_back(colon);
    out.no_tx_at = slot();
    t.push_back(comma);
    out.checksum_at = borrowed(checksum);
    return out;
  }
};

const Fixed& fixed() {
  static const Fixed f;
  return f;
}

// Whether a text stands in a string literal's quotes as it is: printable
// ASCII but `"` and `\` (every path and description this macro usually
// meets). Such a text is UTF-8 too.
constexpr auto plain_chars = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c <= 0x7E; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool plain_text(std::string_view text) {
  for (char c : text) {
    if (!plain_chars[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// The literal `"text"` of a plain text (lit_str's literal of it).
Literal plain_literal(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return Literal{std::move(quoted), Span::call_site()};
}

// lit_str's literal: a plain text stands in the quotes as it is; anything
// else goes through the full escaping.
Literal str_literal(std::string_view value) {
  if (plain_text(value)) return plain_literal(value);
  return rust_syntax::literal::lit_str(value, Span::call_site());
}

// A stream of one tree.
TokenStream single(TokenTree tree) {
  TokenStream out;
  out.reserve_more(1);
  out.push(std::move(tree));
  return out;
}

// `name ! ( literal )`.
void push_macro_call(TokenStream& out, const TokenTree& name, Literal text) {
  out.push(name);
  out.push(fixed().bang);
  out.push(Group(Delimiter::Parenthesis, single(std::move(text))));
}

// `name: ::std::borrow::Cow::Borrowed(contents),`.
void push_borrowed_field(TokenStream& out, const TokenTree& name, TokenStream contents) {
  const Fixed& f = fixed();
  out.push(name);
  out.push(f.colon);
  out.extend(f.cow_borrowed);
  out.push(Group(Delimiter::Parenthesis, std::move(contents)));
  out.push(f.comma);
}

// `&[items]`.
TokenStream slice_ref(TokenStream items) {
  TokenStream out;
  out.reserve_more(2);
  out.push(fixed().ampersand);
  out.push(Group(Delimiter::Bracket, std::move(items)));
  return out;
}

// The macro call that stands for one migration's SQL: `include_str!` of the
// file's canonical path, or `compile_error!` saying why there is none.
struct SqlCall {
  bool include = true;
  Literal literal;
};

// The SQL call of one migration literal; `path` is the text of the file's
// path, `plain_dir` a text known plain (the listed directory's) that the path
// may start with, so that only the rest is looked at.
SqlCall sql_call(std::string_view path, bool known_canonical, std::string_view plain_dir) {
  if (known_canonical && path.starts_with(plain_dir) && plain_text(path.substr(plain_dir.size()))) {
    return {true, plain_literal(path)};
  }
  std::optional<fs::path> resolved;
  std::string_view canonical = path;
  if (!known_canonical) {
    auto c = canonicalize(fs::path(path));
    if (!c) {
      return {false, str_literal(fmt::format("error canonicalizing migration path {}: {}",
                                             vorn_core::ext::utf8::lossy(path), io_error_display(c.error())))};
    }
    canonical = resolved.emplace(std::move(*c)).native();
  }
  if (!vorn_core::ext::utf8::is_valid(canonical)) {
    return {false, str_literal(fmt::format("migration path cannot be represented as a string: {}",
                                           vorn_core::ext::utf8::lossy(path)))};
  }
  return {true, str_literal(canonical)};
}

TokenStream sql_expression(std::string_view path, bool known_canonical, std::string_view plain_dir) {
  SqlCall call = sql_call(path, known_canonical, plain_dir);
  TokenStream out;
  out.reserve_more(3);
  push_macro_call(out, call.include ? fixed().include_str : fixed().compile_error, std::move(call.literal));
  return out;
}

std::size_t type_index(MigrationType type) {
  switch (type) {
    case MigrationType::Simple: return 0;
    case MigrationType::ReversibleUp: return 1;
    case MigrationType::ReversibleDown: return 2;
  }
  return 0;
}

}  // namespace

void QuoteMigrationType::to_tokens(TokenStream& out) const {
  out.extend(fixed().migration_types[type_index(type)]);
}

namespace {

// One migration literal; `path` is the text of its file's path (see
// sql_expression for `plain_dir`). Every stream gets the room it takes.
void push_migration(TokenStream& out, const vorn_core::migrate::migration::Migration& m,
                    std::string_view path, bool canonical, std::string_view plain_dir) {
  const Fixed& f = fixed();

  TokenStream checksum;
  checksum.reserve_more(2 * m.checksum.size() - 1);
  checksum.push(f.bytes[m.checksum[0]]);
  for (std::size_t i = 1; i < m.checksum.size(); ++i) {
    checksum.push(f.comma);
    checksum.push(f.bytes[m.checksum[i]]);
  }

  const Fixed::Fields& shape = f.fields[type_index(m.migration_type)];
  std::vector<TokenTree> fields = shape.trees;
  fields[shape.version_at] = rust_syntax::literal::lit_int(m.version, "i64", Span::call_site());
  fields[shape.description_at] = Group(Delimiter::Parenthesis, single(str_literal(m.description)));
  fields[shape.sql_at] = Group(Delimiter::Parenthesis, sql_expression(path, canonical, plain_dir));
  fields[shape.no_tx_at] = m.no_tx ? f.true_ : f.false_;
  fields[shape.checksum_at] = Group(Delimiter::Parenthesis, slice_ref(std::move(checksum)));

  out.reserve_more(f.migration.size() + 1);
  out.extend(f.migration);
  out.push(Group(Delimiter::Brace, TokenStream(std::move(fields))));
}

}  // namespace

void QuoteMigration::to_tokens(TokenStream& out) const {
  push_migration(out, migration, path.native(), canonical, {});
}

[[nodiscard]] Result<TokenStream> expand_migrator_from_lit_dir(rust_syntax::parse::LitStr dir) {
  return expand_migrator_from_dir(dir.value, dir.span);
}

namespace {

// The migrations of a directory, listed and read, and the canonical
// directory's text.
struct Listing {
  std::vector<ResolvedMigration> entries;
  std::string listed;
  // The listed directory's text when it is plain (then only the file names
  // are looked at for each literal), else empty.
  std::string_view plain_dir() const { return plain_text(listed) ? std::string_view(listed) : std::string_view{}; }
};

// The directory at the path's text, opened and listed by its text: no
// std::filesystem::path is made of it (each splits its text into
// components, which the listing never needs) unless the long way is taken.
Result<Listing> list_migrations(const std::string& path) {
  std::expected<std::vector<ResolvedMigration>, ResolveError> resolved;
  Listing listing;
  // canonicalize refuses a path holding a NUL byte, which open would cut short.
  if (auto open = path.find('\0') == std::string::npos ? open_canonical(path) : std::nullopt) {
    listing.listed = std::move(open->canonical);
    resolved = vorn_core::migrate::source::resolve_entries_blocking(listing.listed, open->fd);
  } else {
    auto canonical = canonicalize(fs::path(path));
    if (!canonical) {
      return std::unexpected(Error::message(
          fmt::format("error canonicalizing migration directory {}: {}", vorn_core::ext::utf8::lossy(path),
                      io_error_display(canonical.error()))));
    }
    listing.listed = canonical->native();
    resolved = vorn_core::migrate::source::resolve_entries_blocking(*canonical);
  }
  if (!resolved) return std::unexpected(Error::message(std::move(resolved.error().message)));
  listing.entries = std::move(*resolved);
  return listing;
}

// An entry of the canonical directory is canonical itself unless it is a
// link (resolving every component again took most of a call's time); the
// listing says so of most entries, and anything else, or a failing look, is
// resolved in full.
bool known_canonical(const ResolvedMigration& entry) {
  if (entry.listed_regular) return true;
  std::error_code ec;
  return !fs::is_symlink(fs::symlink_status(fs::path(entry.path), ec)) && !ec;
}

TokenStream migrator_tokens(const Listing& listing) {
  const std::string_view plain_dir = listing.plain_dir();
  const Fixed& f = fixed();

  // Eleven trees of each migration (its path, its braces and a comma) stand
  // at this level.
  TokenStream migrations;
  migrations.reserve_more(listing.entries.size() * 12);
  for (const auto& entry : listing.entries) {
    if (!migrations.empty()) migrations.push(f.comma);
    push_migration(migrations, entry.migration, entry.path, known_canonical(entry), plain_dir);
  }

  // `migrations: ..,` and `..::vorn::migrate::Migrator::DEFAULT`.
  TokenStream fields;
  fields.reserve_more(16 + 2 + f.migrator.size() + 3);
  push_borrowed_field(fields, ident("migrations"), slice_ref(std::move(migrations)));
  fields.push(punct('.', Spacing::Joint));
  fields.push(punct('.', Spacing::Joint));
  fields.extend(f.migrator);
  fields.push(punct(':', Spacing::Joint));
  fields.push(f.colon);
  fields.push(ident("DEFAULT"));

  TokenStream out;
  out.reserve_more(f.migrator.size() + 1);
  out.extend(f.migrator);
  out.push(Group(Delimiter::Brace, std::move(fields)));
  return out;
}

// The Rust source text of call-site tokens, spaced as the output writer
// spaces a run of them: a space after every token but a joint punct, none
// after an opening delimiter. (The migrator holds none of the writer's other
// cases: no `/`, no `'`, no None group.)
class Source {
 public:
  explicit Source(std::size_t room) { out_.reserve(room); }
  void token(std::string_view text) {
    out_ += text;
    out_ += ' ';
  }
  void joint(char c) { out_ += c; }
  void open(char c) { out_ += c; }
  void close(char c) {
    out_ += c;
    out_ += ' ';
  }
  // `::a::b::c`.
  void path(std::initializer_list<std::string_view> segments) {
    for (std::string_view segment : segments) {
      joint(':');
      token(":");
      token(segment);
    }
  }
  // `name: ::std::borrow::Cow::Borrowed(` (closed by the caller).
  void open_borrowed(std::string_view name) {
    token(name);
    token(":");
    path({"std", "borrow", "Cow", "Borrowed"});
    open('(');
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// migrator_tokens' tokens as text, the one template above written out: what
// the output writer makes of them. Nothing when a version is negative: its
// literal (`-1i64`) is one token, which text would lex as two.
std::optional<std::string> migrator_source(const Listing& listing) {
  const std::string_view plain_dir = listing.plain_dir();
  const Fixed& f = fixed();
  Source s(256 + listing.entries.size() * (1024 + listing.listed.size()));
  s.path({"vorn", "migrate", "Migrator"});
  s.open('{');
  s.open_borrowed("migrations");
  s.token("&");
  s.open('[');
  bool first = true;
  for (const auto& entry : listing.entries) {
    const auto& m = entry.migration;
    if (m.version < 0) return std::nullopt;
    if (!first) s.token(",");
    first = false;
    s.path({"vorn", "migrate", "Migration"});
    s.open('{');
    s.token("version");
    s.token(":");
    s.token(rust_syntax::literal::lit_int(m.version, "i64", Span::call_site()).text);
    s.token(",");
    s.open_borrowed("description");
    s.token(str_literal(m.description).text);
    s.close(')');
    s.token(",");
    s.token("migration_type");
    s.token(":");
    s.path({"vorn", "migrate", "MigrationType", type_names[type_index(m.migration_type)]});
    s.token(",");
    s.open_borrowed("sql");
    const SqlCall sql = sql_call(entry.path, known_canonical(entry), plain_dir);
    s.token(sql.include ? "include_str" : "compile_error");
    s.token("!");
    s.open('(');
    s.token(sql.literal.text);
    s.close(')');
    s.close(')');
    s.token(",");
    s.token("no_tx");
    s.token(":");
    s.token(m.no_tx ? "true" : "false");
    s.token(",");
    s.open_borrowed("checksum");
    s.token("&");
    s.open('[');
    for (std::size_t i = 0; i < m.checksum.size(); ++i) {
      if (i != 0) s.token(",");
      s.token(f.bytes[m.checksum[i]].literal()->text);
    }
    s.close(']');
    s.close(')');
    s.token(",");
    s.close('}');
  }
  s.close(']');
  s.close(')');
  s.token(",");
  s.joint('.');
  s.joint('.');
  s.path({"vorn", "migrate", "Migrator"});
  s.joint(':');
  s.token(":");
  s.token("DEFAULT");
  s.close('}');
  return s.take();
}

Result<TokenStream> expand_migrator_text(const std::string& path) {
  return migrator_tokens(TRY(list_migrations(path)));
}

}  // namespace

[[nodiscard]] std::optional<std::string> migrator_source_from_lit_dir(const rust_syntax::parse::LitStr& dir) {
  auto path = common::resolve_path_text(dir.value, dir.span);
  if (!path) return std::nullopt;
  auto listing = list_migrations(*path);
  if (!listing) return std::nullopt;
  return migrator_source(*listing);
}

[[nodiscard]] Result<TokenStream> expand_migrator_from_dir(std::string_view dir, Span error_span) {
  const std::string path = TRY(common::resolve_path_text(dir, error_span));
  return expand_migrator_text(path);
}

[[nodiscard]] Result<TokenStream> expand_migrator(const fs::path& path) {
  return expand_migrator_text(path.native());
}

}  // namespace vorn_macros_core::migrate
