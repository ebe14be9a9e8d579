/*
 * Flattens a token stream into one indexed vector and reads it through cursors that are index
 * ranges, pos_ to end_, over a shared constant buffer. Building a ParseStream from tokens fills
 * the buffer once; forks and group contents reuse it with other indices. The token reads pick an
 * entry with through_none, test its kind and then move pos_ with skip, so a mismatch leaves the
 * cursor where it was. Operators are read punct by punct once peek_op has accepted them. The
 * identifier and literal parsers at the end use the public cursor calls and return errors that
 * carry a span.
 */
#include "rust-syntax/src/parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "support/fatal.hpp"
#include "support/try.hpp"

namespace rust_syntax::parse {
using namespace rust_syntax::token;
using namespace rust_syntax::error;
using namespace rust_syntax::literal;
namespace detail {

// The token tree flattened: a group is a Start entry, its contents, and an
// End entry; the whole stream ends with an End entry. Cursors are indices.
struct Entry {
  enum class Kind : std::uint8_t { Token, Start, End };
  Kind kind;
  const TokenTree* tree;  // Token and Start; null for End
  std::size_t end;        // Start: index of the group's End entry
};

// Holds the flattened tokens that cursors share. For `a (b)` the entries are a at 0, Start at 1
// with end 3, b at 2 and End at 3; the ParseStream constructor adds the closing End at 4.
struct Buffer {
  // The tree pointers in entries point into this stream, so it must live as long as they do and
  // must not change.
  std::shared_ptr<const TokenStream> root;
  std::vector<Entry> entries;

  // How many entries flatten adds for `s`, so that the buffer is allocated
  // once.
  static std::size_t count(const TokenStream& s) {
    std::size_t n = s.size();
    for (const TokenTree& t : s) {
      // n already has one entry per tree; a group adds its End entry and its contents. `a (b)`
      // gives 2 + 1 + 1 = 4.
      if (const Group* g = t.group()) n += 1 + count(g->contents());
    }
    return n;
  }

  void flatten(const TokenStream& s) {
    for (const TokenTree& t : s) {
      if (const Group* g = t.group()) {
        // The End position is known only once the contents are in, so the Start entry is found
        // again by index, which stays right even if push_back moves the elements.
        std::size_t start = entries.size();
        entries.push_back({Entry::Kind::Start, &t, 0});
        flatten(g->contents());
        entries[start].end = entries.size();
        entries.push_back({Entry::Kind::End, nullptr, 0});
      } else {
        entries.push_back({Entry::Kind::Token, &t, 0});
      }
    }
  }
};

}  // namespace detail

using detail::Entry;

ParseStream::ParseStream(TokenStream tokens, Span scope)
    : ParseStream(std::make_shared<const TokenStream>(std::move(tokens)), scope) {}

ParseStream::ParseStream(std::shared_ptr<const TokenStream> tokens, Span scope) : scope_(scope) {
  auto buf = std::make_shared<detail::Buffer>();
  // A null pointer is read as an empty stream, so there is a root to flatten in either case.
  buf->root = tokens ? std::move(tokens) : std::make_shared<const TokenStream>();
  buf->entries.reserve(detail::Buffer::count(*buf->root) + 1);
  buf->flatten(*buf->root);
  // Taken before the closing End goes in, so end_ is that entry's index. Without tokens pos_ and
  // end_ are both 0.
  end_ = buf->entries.size();
  buf->entries.push_back({Entry::Kind::End, nullptr, 0});
  buf_ = std::move(buf);
  pos_ = settle(0);
}

// A cursor over part of an existing buffer. For a group's contents pos is just after the Start
// entry and end is the index of the End entry, so an empty group starts out with pos equal to end.
ParseStream::ParseStream(std::shared_ptr<const detail::Buffer> buf, std::size_t pos,
                         std::size_t end, Span scope)
    : buf_(std::move(buf)), pos_(pos), end_(end), scope_(scope) {
  pos_ = settle(pos_);
}

// Steps over the End entries of None groups entered by looking through them.
std::size_t ParseStream::settle(std::size_t p) const {
  while (p != end_ && buf_->entries[p].kind == Entry::Kind::End) ++p;
  // Here p is end_ or the index of a Token or Start entry, whose tree is not null. That is why the
  // readers may dereference tree after comparing with end_ alone.
  return p;
}

// Finds the entry a token read should look at, without moving the cursor. Nested None groups are
// entered one after another, and an empty one is left again by settle: with Start at 0, End at 1
// and x at 2, through_none(0) gives 2. The result is end_ or an entry that is not the start of a
// None group.
std::size_t ParseStream::through_none(std::size_t p) const {
  while (p != end_) {
    const Entry& e = buf_->entries[p];
    if (e.kind != Entry::Kind::Start || e.tree->group()->delimiter != Delimiter::None) break;
    p = settle(p + 1);
  }
  return p;
}

// p must be a Token or Start entry before end_. A group is passed as a whole by jumping behind its
// End entry; if that is also the tail of a None group entered earlier, settle moves on out of it.
std::size_t ParseStream::skip(std::size_t p) const {
  const Entry& e = buf_->entries[p];
  return settle(e.kind == Entry::Kind::Start ? e.end + 1 : p + 1);
}

Span ParseStream::span() const {
  // Emptiness compares pos_ with end_ and does not look into None groups. Before an empty None
  // group the cursor is therefore not empty, and the span is that group's opening instead of the
  // scope.
  if (is_empty()) return scope_;
  const TokenTree& t = *buf_->entries[pos_].tree;
  if (const Group* g = t.group()) return g->span_open;
  return t.span();
}

Error ParseStream::error(std::string message) const {
  if (is_empty()) return Error(scope_, "unexpected end of input, " + message);
  return Error(span(), std::move(message));
}

const TokenTree* ParseStream::peek_tree() const {
  return is_empty() ? nullptr : buf_->entries[pos_].tree;
}

const Ident* ParseStream::peek_ident() const {
  std::size_t p = through_none(pos_);
  return p == end_ ? nullptr : buf_->entries[p].tree->ident();
}

bool ParseStream::peek_ident(std::string_view name) const {
  const Ident* i = peek_ident();
  return i && !i->raw && i->name == name;
}

const Punct* ParseStream::peek_punct() const {
  std::size_t p = through_none(pos_);
  return p == end_ ? nullptr : buf_->entries[p].tree->punct();
}

// Looks ahead with a local index, so the cursor stays put. The spacing of the last character is
// not tested, so `<` also matches the front of `<=`; peek_op adds that test.
bool ParseStream::peek_punct(std::string_view seq) const {
  if (seq.empty()) return false;
  std::size_t p = pos_;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    p = through_none(p);
    if (p == end_) return false;
    const Punct* punct = buf_->entries[p].tree->punct();
    if (!punct || punct->ch != seq[i]) return false;
    if (i + 1 < seq.size() && punct->spacing != Spacing::Joint) return false;
    p = skip(p);
  }
  return true;
}

const Literal* ParseStream::peek_literal() const {
  std::size_t p = through_none(pos_);
  return p == end_ ? nullptr : buf_->entries[p].tree->literal();
}

const Group* ParseStream::peek_group(Delimiter delimiter) const {
  // through_none would step past the very group being asked for, so an invisible group is looked
  // for at pos_ itself.
  std::size_t p = delimiter == Delimiter::None ? pos_ : through_none(pos_);
  if (p == end_) return nullptr;
  const Group* g = buf_->entries[p].tree->group();
  return g && g->delimiter == delimiter ? g : nullptr;
}

bool ParseStream::peek_none_group() const {
  const TokenTree* t = peek_tree();
  return t && t->group() && t->group()->delimiter == Delimiter::None;
}

bool ParseStream::peek_char(char ch) const {
  const Punct* p = peek_punct();
  return p && p->ch == ch;
}

bool ParseStream::peek_op(std::string_view seq) const {
  if (!peek_punct(seq)) return false;
  ParseStream f = fork();
  Punct last{};
  // peek_punct has matched the whole sequence, so next_punct has a value on each round.
  for (std::size_t i = 0; i < seq.size(); ++i) last = *f.next_punct();
  // One further character is enough, because the three-character operators in the list have their
  // first two characters listed too. With `<<=` ahead, `<` is refused because of `<<`, and `<<`
  // because of `<<=`; with `&-` ahead, `&` is accepted.
  if (last.spacing == Spacing::Joint) {
    if (const Punct* next = f.peek_punct()) {
      // The longer operators that start with `seq`.
      static constexpr std::string_view ops[] = {
          "&&", "||", "::", "->", "=>", "==", "!=", "<=", ">=", "<<", ">>", "+=", "-=",
          "*=", "/=", "%=", "^=", "&=", "|=", "<<=", ">>=", "..", "...", "..="};
      std::string longer(seq);
      longer += next->ch;
      for (std::string_view op : ops)
        if (op == longer) return false;
    }
  }
  return true;
}

[[nodiscard]] Result<Punct> ParseStream::parse_char(char ch) {
  if (!peek_char(ch)) return std::unexpected(error(fmt::format("expected `{}`", ch)));
  Punct out = *next_punct();
  out.spacing = Spacing::Alone;
  return out;
}

[[nodiscard]] Result<TokenStream> ParseStream::parse_op(std::string_view seq) {
  if (!peek_op(seq)) return std::unexpected(error(fmt::format("expected `{}`", seq)));
  TokenStream out;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    Punct p = *next_punct();
    // The earlier puncts keep their Joint spacing, which holds the operator together when it is
    // printed.
    if (i + 1 == seq.size()) p.spacing = Spacing::Alone;
    out.push(p);
  }
  return out;
}

[[nodiscard]] Result<punctuated::Separator> ParseStream::parse_separator(std::string_view seq) {
  // The length is tested before the input is looked at, so an overlong separator is fatal even
  // where the tokens would not match.
  if (seq.size() > punctuated::Separator::kMax)
    vorn_support::fatal("ParseStream::parse_separator: longer than any separator");
  if (!peek_op(seq)) return std::unexpected(error(fmt::format("expected `{}`", seq)));
  punctuated::Separator out;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    Punct p = *next_punct();
    if (i + 1 == seq.size()) p.spacing = Spacing::Alone;
    out.push(p);
  }
  return out;
}

std::optional<TokenStream> ParseStream::take_op(std::string_view seq) {
  if (!peek_op(seq)) return std::nullopt;
  // peek_op has just accepted the same sequence, so parse_op has a value to return here.
  return *parse_op(seq);
}

TokenStream ParseStream::tokens_since(const ParseStream& begin) const {
  if (begin.buf_ != buf_ || begin.pos_ > pos_)
    vorn_support::fatal("ParseStream::tokens_since: the cursor does not stand before this one");
  TokenStream out;
  std::size_t p = begin.pos_;
  while (p < pos_) {
    // Take an invisible group of `a b`: Start at 0 with end 3, a at 1, b at 2, End at 3. After
    // reading a, pos_ is 2 and 3 < 2 fails, so a is pushed alone. After b, settle has put pos_ at
    // 4, so the group is pushed whole.
    const Entry& e = buf_->entries[p];
    if (e.kind == Entry::Kind::Token) {
      out.push(*e.tree);
      ++p;
    } else if (e.kind == Entry::Kind::Start && e.end < pos_) {
      out.push(*e.tree);
      p = e.end + 1;
    } else {
      // The start of a group the range ends inside (an invisible group that
      // was looked through), or the end of one it began inside.
      ++p;
    }
  }
  return out;
}

std::optional<TokenTree> ParseStream::next_tree() {
  if (is_empty()) return std::nullopt;
  const TokenTree& t = *buf_->entries[pos_].tree;
  // t refers into the buffer and not to the cursor, so it is still good to return after the move.
  pos_ = skip(pos_);
  return t;
}

[[nodiscard]] Result<TokenTree> ParseStream::parse_token_tree() {
  if (auto t = next_tree()) return std::move(*t);
  return std::unexpected(error("expected token tree"));
}

std::optional<Ident> ParseStream::next_ident() {
  std::size_t p = through_none(pos_);
  if (p == end_) return std::nullopt;
  const Ident* i = buf_->entries[p].tree->ident();
  if (!i) return std::nullopt;
  // Moves on from p, not from pos_. After reading a out of an invisible group of `a + b`, the
  // cursor stands inside that group, and a following next_tree returns `+`.
  pos_ = skip(p);
  return *i;
}

std::optional<Punct> ParseStream::next_punct() {
  std::size_t p = through_none(pos_);
  if (p == end_) return std::nullopt;
  const Punct* x = buf_->entries[p].tree->punct();
  if (!x) return std::nullopt;
  pos_ = skip(p);
  return *x;
}

std::optional<Literal> ParseStream::next_literal() {
  std::size_t p = through_none(pos_);
  if (p == end_) return std::nullopt;
  const Literal* l = buf_->entries[p].tree->literal();
  if (!l) return std::nullopt;
  pos_ = skip(p);
  return *l;
}

TokenStream ParseStream::take_rest() {
  // If the cursor stands inside an invisible group it has looked into, the rest of that group
  // comes out as single trees without the group.
  TokenStream out;
  while (auto t = next_tree()) out.push(std::move(*t));
  return out;
}

[[nodiscard]] Result<void> ParseStream::expect_end() const {
  // As the compiler's own parsers see it: a None group (a macro_rules
  // fragment) is looked into, an empty one is no leftover, and a leftover
  // group is blamed as a whole, not just its opening delimiter.
  const std::size_t p = through_none(pos_);
  if (p == end_) return {};
  return std::unexpected(Error(buf_->entries[p].tree->span(), "unexpected token"));
}

[[nodiscard]] Result<Delimited> ParseStream::parse_delimited(Delimiter delimiter) {
  // Picks the entry the same way as peek_group, so where peek_group finds a group this call
  // succeeds.
  std::size_t p = delimiter == Delimiter::None ? pos_ : through_none(pos_);
  const Group* g = nullptr;
  if (p != end_) {
    g = buf_->entries[p].tree->group();
    if (g && g->delimiter != delimiter) g = nullptr;
  }
  if (!g) {
    const char* what = "expected invisible group";
    switch (delimiter) {
      case Delimiter::Parenthesis: what = "expected parentheses"; break;
      case Delimiter::Brace: what = "expected curly braces"; break;
      case Delimiter::Bracket: what = "expected square brackets"; break;
      case Delimiter::None: break;
    }
    return std::unexpected(error(what));
  }
  const Entry& e = buf_->entries[p];
  // The End entry's index bounds the content cursor. With the closing delimiter as scope, an error
  // at the end of the contents of `(a)` points at the `)`.
  ParseStream content(buf_, p + 1, e.end, g->span_close);
  // The outer cursor passes the group at once. Tokens left unread in content go unnoticed unless
  // the caller checks for them, for instance with expect_end.
  pos_ = skip(p);
  return Delimited{*g, std::move(content)};
}

[[nodiscard]] Result<ParseStream> ParseStream::parse_group(Delimiter delimiter) {
  auto d = TRY(parse_delimited(delimiter));
  return std::move(d.content);
}

// ---- node parsers -----------------------------------------------------------

namespace {

// A keyword's first eight bytes as one number, first byte highest, so that
// numbers compare as the texts do (no keyword is longer than eight bytes).
constexpr std::uint64_t packed(std::string_view text) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // The cast keeps a char above 0x7F from sign-extending over the bytes already packed. Missing
    // bytes count as zero: `as` packs to 0x6173 followed by six zero bytes, which is below
    // `async`, starting 0x6173796E63.
    v = (v << 8) | (i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0u);
  }
  return v;
}

}  // namespace

bool is_keyword(std::string_view name) {
  // `union` and other contextual keywords stay usable as identifiers. In
  // byte order, for the binary search (checked at compile time).
  static constexpr std::string_view kKeywords[] = {
      "Self", "_", "abstract", "as", "async", "await", "become", "box", "break", "const",
      "continue", "crate", "do", "dyn", "else", "enum", "extern", "false", "final", "fn", "for",
      "if", "impl", "in", "let", "loop", "macro", "match", "mod", "move", "mut", "override",
      "priv", "pub", "ref", "return", "self", "static", "struct", "super", "trait", "true",
      "try", "type", "typeof", "unsafe", "unsized", "use", "virtual", "where", "while", "yield",
  };
  static_assert(std::is_sorted(std::begin(kKeywords), std::end(kKeywords)));
  // The same search over the packed texts (every identifier is looked up:
  // numbers compare without a call); the length tells a text from one with
  // NUL bytes after it.
  static constexpr auto kPacked = [] {
    std::array<std::uint64_t, std::size(kKeywords)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = packed(kKeywords[i]);
    return out;
  }();
  // packed drops everything after the eighth byte, so a longer keyword could not be told from its
  // own beginning. Adding one stops the build here.
  static_assert(std::ranges::all_of(kKeywords, [](std::string_view k) { return k.size() <= 8; }));
  static_assert(std::ranges::is_sorted(kPacked));
  // A name over eight bytes cannot be in the table, and packed would cut it: `abstracted` gives
  // the same number as `abstract`.
  if (name.empty() || name.size() > 8) return false;
  const std::uint64_t key = packed(name);
  const auto* it = std::lower_bound(kPacked.begin(), kPacked.end(), key);
  // kPacked keeps the order of kKeywords, so a position found in one is an index into the other.
  return it != kPacked.end() && *it == key && kKeywords[it - kPacked.begin()].size() == name.size();
}

[[nodiscard]] Result<Ident> parse_any_ident(ParseStream& input) {
  if (auto i = input.next_ident()) return std::move(*i);
  return std::unexpected(input.error("expected identifier"));
}

[[nodiscard]] Result<Ident> parse_ident(ParseStream& input) {
  // Peeking first leaves a refused keyword unread and puts its own span in the error. Anything
  // that is no identifier falls through to parse_any_ident, which reports it.
  const Ident* i = input.peek_ident();
  if (i && !i->raw && is_keyword(i->name))
    return std::unexpected(Error(i->span, fmt::format("expected identifier, found keyword `{}`", i->name)));
  return parse_any_ident(input);
}

[[nodiscard]] Result<Ident> parse_keyword(ParseStream& input, std::string_view word) {
  if (input.peek_ident(word)) return *input.next_ident();
  return std::unexpected(input.error(fmt::format("expected `{}`", word)));
}

[[nodiscard]] Result<LitStr> parse_lit_str(ParseStream& input) {
  const Literal* l = input.peek_literal();
  if (!l || literal_kind(*l) != LiteralKind::Str)
    return std::unexpected(input.error("expected string literal"));
  // Decoding comes before next_literal, so a literal that fails to decode is left unread.
  auto value = TRY(string_value(*l));
  Literal token = *input.next_literal();
  // Braced initializers are evaluated left to right, so token.span is copied before token is moved
  // from.
  return LitStr{std::move(value), token.span, std::move(token)};
}

[[nodiscard]] Result<LitBool> parse_lit_bool(ParseStream& input) {
  // `true` and `false` arrive as identifier tokens, which is why this does not ask for a literal.
  const Ident* i = input.peek_ident();
  if (i && !i->raw && (i->name == "true" || i->name == "false")) {
    Ident id = *input.next_ident();
    return LitBool{id.name == "true", id.span};
  }
  return std::unexpected(input.error("expected boolean literal"));
}

[[nodiscard]] Result<LitInt> parse_lit_int(ParseStream& input) {
  const Literal* l = input.peek_literal();
  if (!l || literal_kind(*l) != LiteralKind::Int)
    return std::unexpected(input.error("expected integer literal"));
  // As with strings, a decoding error leaves the cursor unmoved. A `-` punct in front is refused
  // above, since the next token must itself be the literal.
  auto value = TRY(int_value(*l));
  Literal token = *input.next_literal();
  return LitInt{std::move(value), token.span, std::move(token)};
}

}  // namespace rust_syntax::parse
