#include "bridge/src/wire.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "rust-syntax/src/lexer.hpp"
#include "support/try.hpp"

namespace vorn_bridge::wire {

namespace rs = rust_syntax;

// The apostrophe is in the set because Rust passes a lifetime such as `'a` as a `'` punctuation
// followed by an identifier.
bool is_punct_char(char c) {
  static constexpr std::string_view chars = "=<>!~+-*/%^&|@.,;:#$?'";
  return c != '\0' && chars.find(c) != std::string_view::npos;
}

namespace {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  // The reads are inlined (every field of every record passes through
  // them); a failure is the cold path, out of line.
  [[nodiscard, gnu::always_inline]] std::expected<std::uint8_t, DecodeError> u8(std::string_view what) {
    if (remaining() < 1) [[unlikely]] return truncated(what);
    return bytes_[pos_++];
  }

  [[nodiscard, gnu::always_inline]] std::expected<std::uint32_t, DecodeError> u32(std::string_view what) {
    if (remaining() < 4) [[unlikely]] return truncated(what);
    // One load where the host is little-endian (the loop of byte reads is
    // not merged into one).
    std::uint32_t v;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, bytes_.data() + pos_, 4);
    } else {
      v = 0;
      for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
    }
    pos_ += 4;
    return v;
  }

  // A u32 length followed by that many bytes, viewed in the buffer; the
  // length is checked against what is left.
  [[nodiscard]] std::expected<std::string_view, DecodeError> view(std::string_view what) {
    std::size_t start = pos_;
    auto len = TRY(u32(what));
    if (len > remaining()) {
      return fail(start, std::string(what) + " length " + std::to_string(len) +
                             " exceeds the " + std::to_string(remaining()) + " bytes left");
    }
    std::string_view s(reinterpret_cast<const char*>(bytes_.data() + pos_), len);
    pos_ += len;
    return s;
  }

  // The same, copied out (the length is checked before anything is allocated).
  [[nodiscard]] std::expected<std::string, DecodeError> text(std::string_view what) {
    return std::string(TRY(view(what)));
  }

  // The result converts to an `expected` of whatever value type the caller returns, so one helper
  // serves all the readers.
  std::unexpected<DecodeError> fail(std::size_t at, std::string message) const {
    return std::unexpected(
        DecodeError{"malformed token buffer at byte " + std::to_string(at) + ": " + message});
  }

 private:
  [[gnu::noinline, gnu::cold]] std::unexpected<DecodeError> truncated(std::string_view what) const {
    return fail(pos_, "truncated " + std::string(what));
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Reads trees up to and including the END tag. `depth` is the number of
// groups that enclose this stream. Text runs are part of the output format
// only (`texts`): they are lexed as the compiler lexes them, at the call site.
[[nodiscard]] std::expected<rs::token::TokenStream, DecodeError> read_stream(Reader& r, std::size_t depth,
                                                                             bool texts) {
  std::vector<rs::token::TokenTree> trees;
  // Most streams of a macro input hold a few trees: fewer regrowths.
  trees.reserve(8);
  for (;;) {
    std::size_t at = r.offset();
    auto tag = TRY(r.u8("token tag"));
    switch (tag) {
      case tag_end:
        return rs::token::TokenStream(std::move(trees));
      case tag_group: {
        if (depth >= max_group_depth) {
          // Not malformed, but more than the parsers are allowed to recurse.
          return std::unexpected(DecodeError{"the macro input has groups nested more than " +
                                             std::to_string(max_group_depth) + " deep (at byte " +
                                             std::to_string(at) + ")"});
        }
        auto delim = TRY(r.u8("group delimiter"));
        if (delim > static_cast<std::uint8_t>(rs::token::Delimiter::None)) {
          return r.fail(at + 1, "bad group delimiter " + std::to_string(delim));
        }
        auto span = TRY(r.u32("group span"));
        auto open = TRY(r.u32("group span"));
        auto close = TRY(r.u32("group span"));
        auto inner = TRY(read_stream(r, depth + 1, texts));
        rs::token::Group g(static_cast<rs::token::Delimiter>(delim), std::move(inner), rs::token::Span{span});
        g.span_open = rs::token::Span{open};
        g.span_close = rs::token::Span{close};
        trees.emplace_back(std::move(g));
        break;
      }
      case tag_ident: {
        auto span = TRY(r.u32("identifier span"));
        std::size_t raw_at = r.offset();
        auto raw = TRY(r.u8("identifier raw flag"));
        if (raw > 1) return r.fail(raw_at, "bad identifier raw flag " + std::to_string(raw));
        std::size_t name_at = r.offset();
        auto name = TRY(r.view("identifier"));
        if (name.empty()) return r.fail(name_at, "empty identifier");
        trees.emplace_back(rs::token::Ident{std::string(name), raw == 1, rs::token::Span{span}});
        break;
      }
      case tag_punct: {
        auto span = TRY(r.u32("punctuation span"));
        std::size_t ch_at = r.offset();
        auto ch = TRY(r.u8("punctuation character"));
        if (!is_punct_char(static_cast<char>(ch))) {
          return r.fail(ch_at, "bad punctuation character " + std::to_string(ch));
        }
        std::size_t sp_at = r.offset();
        auto spacing = TRY(r.u8("punctuation spacing"));
        if (spacing > 1) return r.fail(sp_at, "bad punctuation spacing " + std::to_string(spacing));
        trees.emplace_back(rs::token::Punct{static_cast<char>(ch), static_cast<rs::token::Spacing>(spacing),
                                     rs::token::Span{span}});
        break;
      }
      case tag_literal: {
        auto span = TRY(r.u32("literal span"));
        std::size_t text_at = r.offset();
        auto text = TRY(r.view("literal"));
        if (text.empty()) return r.fail(text_at, "empty literal");
        trees.emplace_back(rs::token::Literal{std::string(text), rs::token::Span{span}});
        break;
      }
      case tag_text: {
        if (!texts) return r.fail(at, "bad token tag " + std::to_string(tag));
        std::size_t text_at = r.offset();
        auto text = TRY(r.text("text run"));
        if (text.empty()) return r.fail(text_at, "empty text run");
        auto lexed = rs::lexer::lex(text, rs::token::Span::call_site());
        if (!lexed) return r.fail(text_at, "text run does not lex: " + lexed.error().message);
        for (const auto& t : *lexed) trees.push_back(t);
        break;
      }
      default:
        return r.fail(at, "bad token tag " + std::to_string(tag));
    }
  }
}

// A growing byte buffer written with plain stores and memcpy: the writers
// below put a few bytes at a time, and std::vector's push_back and insert
// cost more than the bytes themselves.
class Bytes {
 public:
  explicit Bytes(std::size_t capacity) { grow(capacity); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }

  std::size_t size() const { return size_; }
  // Room for `n` more bytes, at the end.
  std::uint8_t* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_ + size_;
  }
  void commit(std::size_t n) { size_ += n; }
  void u8(std::uint8_t v) {
    *room(1) = v;
    ++size_;
  }
  void u32(std::uint32_t v) {
    store_u32(room(4), v);
    size_ += 4;
  }
  void bytes(const void* p, std::size_t n) {
    copy(room(n), static_cast<const std::uint8_t*>(p), n);
    size_ += n;
  }
  // Copies `n` bytes. Most token texts are short, and a call to memcpy
  // costs more than they do: up to 16 bytes are two fixed-size copies,
  // which the compiler writes as moves (and inlined, as a call would cost
  // as much again).
  [[gnu::always_inline]] static void copy(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n != 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  // Overwrites 4 bytes written earlier.
  void patch_u32(std::size_t at, std::uint32_t v) { store_u32(data_ + at, v); }
  void truncate(std::size_t n) { size_ = n; }

  std::vector<std::uint8_t> take() const { return std::vector<std::uint8_t>(data_, data_ + size_); }


  static void store_u32(std::uint8_t* at, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &v, 4);
      return;
    }
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
  }

 private:
  // The cold path, kept out of line: inlined at every write it would swell
  // the batch this file is compiled in.
  [[gnu::noinline]] void grow(std::size_t n) {
    std::size_t cap = std::max({capacity_ * 2, size_ + n, std::size_t{64}});
    auto* p = static_cast<std::uint8_t*>(std::realloc(data_, cap));
    if (p == nullptr) throw std::bad_alloc();
    data_ = p;
    capacity_ = cap;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class Writer {
 public:
  explicit Writer(std::size_t capacity = 256) : out_(capacity) {}

  void u8(std::uint8_t v) { out_.u8(v); }
  void u32(std::uint32_t v) { out_.u32(v); }
  void text(std::string_view s) {
    // Texts longer than a u32 cannot be framed; they are cut rather than
    // written with a wrong length (no token text comes near this).
    std::size_t n = s.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : s.size();
    out_.u32(static_cast<std::uint32_t>(n));
    out_.bytes(s.data(), n);
  }

  void stream(const rs::token::TokenStream& ts) {
    for (const auto& tree : ts) this->tree(tree);
    u8(tag_end);
  }

  // A group record up to its contents.
  void group_header(const rs::token::Group& g) {
    std::uint8_t* at = out_.room(14);
    at[0] = tag_group;
    at[1] = static_cast<std::uint8_t>(g.delimiter);
    Bytes::store_u32(at + 2, g.span.id);
    Bytes::store_u32(at + 6, g.span_open.id);
    Bytes::store_u32(at + 10, g.span_close.id);
    out_.commit(14);
  }

  void tree(const rs::token::TokenTree& tree) {
    if (const auto* g = tree.group()) {
      group_header(*g);
      stream(g->contents());
    } else {
      leaf(tree);
    }
  }

  // A record of one token that is not a group.
  void leaf(const rs::token::TokenTree& tree) {
    if (const auto* i = tree.ident()) {
      u8(tag_ident);
      u32(i->span.id);
      u8(i->raw ? 1 : 0);
      text(i->name);
    } else if (const auto* p = tree.punct()) {
      punct_record(*p, p->spacing);
    } else if (const auto* l = tree.literal()) {
      u8(tag_literal);
      u32(l->span.id);
      text(l->text);
    }
  }

  void punct_record(const rs::token::Punct& p, rs::token::Spacing spacing) {
    std::uint8_t* at = out_.room(7);
    at[0] = tag_punct;
    Bytes::store_u32(at + 1, p.span.id);
    at[5] = static_cast<std::uint8_t>(p.ch);
    at[6] = static_cast<std::uint8_t>(spacing);
    out_.commit(7);
  }

  std::vector<std::uint8_t> take() const { return out_.take(); }

 protected:
  Bytes out_;
};

// ASCII letters, digits and `_` (a table: every generated identifier and
// number passes through here).
constexpr auto ident_chars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return t;
}();
inline bool ident_char(char c) { return ident_chars[static_cast<unsigned char>(c)]; }

// An identifier the compiler lexes back as exactly itself: ASCII letters,
// digits and `_`, not starting with a digit (a raw one also not a name that
// cannot be raw). Others are built one by one, by `Ident::new`, which
// refuses what is not an identifier.
[[gnu::always_inline]] inline bool plain_ident(const rs::token::Ident& id) {
  const std::string& n = id.name;
  if (n.empty() || (n[0] >= '0' && n[0] <= '9')) return false;
  // Every character looked at, no branch each: identifiers are short and
  // nearly all plain.
  bool all = true;
#pragma GCC unroll 4
  for (char c : n) all &= ident_char(c);
  if (!all) return false;
  if (!id.raw) return true;
  // Compared as views: lengths first, no strlen and compare call each.
  const std::string_view v = n;
  return v != "_" && v != "self" && v != "Self" && v != "super" && v != "crate";
}

// A literal the compiler lexes back as exactly itself: a plain string
// literal (quotes only escaped inside) or a decimal integer with an optional
// suffix. Others are built by `str::parse::<Literal>()`.
bool plain_literal(std::string_view t) {
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    // Scanned a stretch at a time, from one backslash to the next (the
    // character after each is escaped): string literals such as SQL texts
    // run to kilobytes, and the searches are memchr's.
    const std::string_view body = t.substr(1, t.size() - 2);
    std::size_t i = 0;
    for (;;) {
      const std::size_t backslash = body.find('\\', i);
      const std::size_t end = backslash == std::string_view::npos ? body.size() : backslash;
      if (body.substr(i, end - i).find('"') != std::string_view::npos) return false;
      if (backslash == std::string_view::npos) return true;
      // A backslash escapes the character after it; last in the body, it
      // escapes the closing quote.
      if (backslash + 1 == body.size()) return false;
      i = backslash + 2;
    }
  }
  if (t.empty() || t[0] < '0' || t[0] > '9') return false;
  bool all = true;
  for (char c : t) all &= ident_char(c);
  return all;
}

// Writes an expansion: runs of tokens at the call site as finished text
// (TEXT records), which the Rust side hands to the compiler's lexer in one
// call each, and every other token as its own record. A first pass marks
// which groups can be text (all their contents can), in the order the
// second meets them, so each group is looked at once; the second writes
// each tree once, text straight into the output (a run's length is filled
// in when it closes).
class OutputWriter : public Writer {
 public:
  OutputWriter() : Writer(4096) {}

  void expansion(const rs::token::TokenStream& ts) {
    groups_.reserve(256);
    mark_groups(ts);
    next_group_ = 0;
    level(ts);
  }

 private:
  // A group's mark: the index of the mark after its own and its inner
  // groups', and in the top bit whether all of it can be text.
  static constexpr std::uint32_t textual_bit = 0x80000000u;

  // A leaf token (not a group) that can go into text; `next` follows it
  // within its stream, if anything does.
  [[gnu::always_inline]] static bool textual_leaf(const rs::token::TokenTree& t,
                                                  const rs::token::TokenTree* next) {
    switch (t.variant().index()) {
      case 1: {
        const auto& i = *t.ident();
        return i.span == rs::token::Span::call_site() && plain_ident(i);
      }
      case 2: {
        const auto& p = *t.punct();
        if (p.span != rs::token::Span::call_site()) return false;
        if (p.ch != '\'') return true;
        // A quote lexes only as the start of a lifetime.
        const rs::token::Ident* id = next != nullptr ? next->ident() : nullptr;
        return p.spacing == rs::token::Spacing::Joint && id != nullptr && !id->raw &&
               id->span == rs::token::Span::call_site() && plain_ident(*id);
      }
      case 3: {
        const auto& l = *t.literal();
        return l.span == rs::token::Span::call_site() && plain_literal(l.text);
      }
      default:
        return false;
    }
  }

  // Marks the groups of `ts` (pre-order, once each); whether every tree of
  // it can be text.
  bool mark_groups(const rs::token::TokenStream& ts) {
    bool all = true;
    const rs::token::TokenTree* trees = ts.trees().data();
    const std::size_t n = ts.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (const auto* g = trees[i].group()) {
        const std::size_t mark = groups_.size();
        groups_.push_back(0);
        const bool inner = mark_groups(g->contents());
        const bool textual = inner && g->delimiter != rs::token::Delimiter::None &&
                             g->span == rs::token::Span::call_site();
        groups_[mark] = static_cast<std::uint32_t>(groups_.size()) | (textual ? textual_bit : 0);
        all = all && textual;
      } else if (all) {
        all = textual_leaf(trees[i], i + 1 < n ? &trees[i + 1] : nullptr);
      }
    }
    return all;
  }

  // Writes the trees of `ts`, the trees that can be text into runs as they
  // are met (checked and written in one look at each), the others as records.
  // A joint punct is glued to what follows it, which the end of a run would
  // undo, so it goes into a run only if what follows it does: its text is
  // written at once, and taken back (it and the joint puncts before it,
  // `chain`) if the next tree turns out not to be text.
  void level(const rs::token::TokenStream& ts) {
    const rs::token::TokenTree* trees = ts.trees().data();
    const std::size_t n = ts.size();
    // Trees [chain, i) are joint puncts written into the open run, waiting
    // for what follows them; `chain_at` is where their text begins.
    std::size_t chain = n;
    std::size_t chain_at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const rs::token::TokenTree& t = trees[i];
      if (const auto* g = t.group()) {
        const std::uint32_t mark = groups_[next_group_];
        if ((mark & textual_bit) != 0) {
          if (!run_open_) run_first_ = i;
          open_run();
          next_group_ = mark & ~textual_bit;
          text_group(*g);
          chain = n;
          continue;
        }
        end_run(trees, chain, i, chain_at);
        chain = n;
        group_header(*g);
        ++next_group_;
        level(g->contents());
        u8(tag_end);
        continue;
      }
      const std::size_t at = out_.size();
      const bool opens = !run_open_;
      if (text_leaf(trees, i, n)) {
        if (opens) run_first_ = i;
        const auto* p = t.punct();
        if (p != nullptr && p->spacing == rs::token::Spacing::Joint && i + 1 < n) {
          if (chain == n) {
            chain = i;
            chain_at = at;
          }
        } else {
          chain = n;
        }
        continue;
      }
      end_run(trees, chain, i, chain_at);
      chain = n;
      leaf(t);
    }
    // A joint punct last in its stream stays in the run.
    end_run_at(trees, n);
  }

  // Ends the open run before trees[i], which is not text: the joint puncts
  // [chain, i) waiting for it are taken back out of the run and written as
  // records (a run they alone opened is taken back whole).
  void end_run(const rs::token::TokenTree* trees, std::size_t chain, std::size_t i,
               std::size_t chain_at) {
    if (chain >= i) {
      end_run_at(trees, i);
      return;
    }
    // `chain_at` lies before the run's own record when the chain opened it.
    out_.truncate(chain_at);
    if (chain_at < run_length_at_) {
      run_open_ = false;
    } else {
      end_run_at(trees, chain);
    }
    for (std::size_t k = chain; k < i; ++k) leaf(trees[k]);
  }

  // The most trees a run written as records may hold (by the compiler's
  // instruction count over the derive crates, 2 to 4 cost the least).
  static constexpr std::size_t short_run = 3;

  // Ends the open run, which holds trees [run_first_, end) of `trees`. A
  // run of a few identifiers and puncts is written as their records
  // instead: the compiler makes a source file of every text it lexes, which
  // costs more than building a few tokens (`::`, `<`, `as`, `,` between two
  // identifiers of the input are half the runs of a derive). They get the spacing the lexer
  // would have given them (joint only before a punct of the run), and a run
  // whose text the lexer reads otherwise (a lifetime, a punct glued to an
  // identifier) stays text.
  void end_run_at(const rs::token::TokenTree* trees, std::size_t end) {
    if (!run_open_) return;
    if (end - run_first_ > short_run) {
      close_run();
      return;
    }
    for (std::size_t k = run_first_; k < end; ++k) {
      const rs::token::TokenTree& t = trees[k];
      if (t.ident() != nullptr) continue;
      const auto* p = t.punct();
      if (p == nullptr || p->ch == '\'') {
        close_run();
        return;
      }
      if (p->spacing == rs::token::Spacing::Joint && k + 1 < end && trees[k + 1].punct() == nullptr) {
        close_run();
        return;
      }
    }
    run_open_ = false;
    out_.truncate(run_length_at_ - 1);
    for (std::size_t k = run_first_; k < end; ++k) {
      const auto* p = trees[k].punct();
      if (p != nullptr && p->spacing == rs::token::Spacing::Joint && k + 1 == end) {
        punct_record(*p, rs::token::Spacing::Alone);
      } else {
        leaf(trees[k]);
      }
    }
  }

  void open_run() {
    if (run_open_) return;
    u8(tag_text);
    run_length_at_ = out_.size();
    u32(0);  // filled in by close_run
    run_open_ = true;
  }

  // Ends the run of text written so far: its TEXT record gets its length.
  void close_run() {
    if (!run_open_) return;
    run_open_ = false;
    std::size_t n = out_.size() - (run_length_at_ + 4);
    // Texts longer than a u32 cannot be framed; they are cut rather than
    // written with a wrong length (no expansion comes near this).
    if (n > 0xFFFFFFFFu) {
      out_.truncate(run_length_at_ + 4 + 0xFFFFFFFFu);
      n = 0xFFFFFFFFu;
    }
    out_.patch_u32(run_length_at_, static_cast<std::uint32_t>(n));
  }

  // A token's text and the space after it, in one write (inlined: called
  // once a token, it costs little more than its call).
  [[gnu::always_inline]] void put_token(std::string_view text) {
    std::uint8_t* at = out_.room(text.size() + 1);
    Bytes::copy(at, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    at[text.size()] = ' ';
    out_.commit(text.size() + 1);
  }

  // A punct's text: a space after it unless it is joint (`/` glued to `/`
  // or `*` would start a comment, so it gets one too).
  void put_punct(const rs::token::Punct& p, const rs::token::TokenTree* next) {
    const auto* np = next != nullptr ? next->punct() : nullptr;
    const bool comment = p.ch == '/' && np != nullptr && (np->ch == '/' || np->ch == '*');
    std::uint8_t* at = out_.room(2);
    at[0] = static_cast<std::uint8_t>(p.ch);
    at[1] = ' ';
    out_.commit(p.spacing == rs::token::Spacing::Alone || comment ? 2 : 1);
  }

  // If the leaf trees[i] (of a stream of n) can be text, writes it into the
  // run (opened if need be): one look at its kind for the check and the
  // write. The same rule as textual_leaf.
  [[gnu::always_inline]] bool text_leaf(const rs::token::TokenTree* trees, std::size_t i, std::size_t n) {
    const rs::token::TokenTree& t = trees[i];
    switch (t.variant().index()) {
      case 1: {
        const auto& id = *t.ident();
        if (id.span != rs::token::Span::call_site() || !plain_ident(id)) return false;
        open_run();
        if (id.raw) out_.bytes("r#", 2);
        put_token(id.name);
        return true;
      }
      case 2: {
        const auto& p = *t.punct();
        if (p.span != rs::token::Span::call_site()) return false;
        // Only a punct looks at what follows it.
        const rs::token::TokenTree* next = i + 1 < n ? &trees[i + 1] : nullptr;
        if (p.ch == '\'' && !textual_leaf(t, next)) return false;
        open_run();
        put_punct(p, next);
        return true;
      }
      case 3: {
        const auto& l = *t.literal();
        if (l.span != rs::token::Span::call_site() || !plain_literal(l.text)) return false;
        open_run();
        put_token(l.text);
        return true;
      }
      default:
        return false;
    }
  }

  // The text of a group all of whose trees can be text.
  void text_group(const rs::token::Group& g) {
    static constexpr char open[] = "({[";
    static constexpr char close[] = ")}]";
    const auto d = static_cast<std::size_t>(g.delimiter);
    out_.u8(static_cast<std::uint8_t>(open[d]));
    const rs::token::TokenStream& inner = g.contents();
    text_trees(inner.trees().data(), inner.size());
    std::uint8_t* at = out_.room(2);
    at[0] = static_cast<std::uint8_t>(close[d]);
    at[1] = ' ';
    out_.commit(2);
  }

  // The text of trees[0, n), all of which can be text: a space after every
  // token but a joint punct, so that the compiler's lexer reads the same
  // tokens back. One call per stream, not per token (a group's contents are
  // the one recursion). Inlined into text_group, its one caller, so that the
  // recursion is one function whichever way the inliner would have leant.
  [[gnu::always_inline]] void text_trees(const rs::token::TokenTree* trees, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const rs::token::TokenTree& t = trees[i];
      switch (t.variant().index()) {
        case 0:
          text_group(*t.group());
          break;
        case 1: {
          const auto* id = t.ident();
          if (id->raw) out_.bytes("r#", 2);
          put_token(id->name);
          break;
        }
        case 2:
          put_punct(*t.punct(), i + 1 < n ? &trees[i + 1] : nullptr);
          break;
        default:
          put_token(t.literal()->text);
          break;
      }
    }
  }

  std::vector<std::uint32_t> groups_;  // the marks of the groups, in pre-order
  std::size_t next_group_ = 0;          // the mark of the next group to write
  bool run_open_ = false;               // whether a TEXT record is open
  std::size_t run_length_at_ = 0;       // where the open record's length goes
  std::size_t run_first_ = 0;           // the open run's first tree in its stream
};

}  // namespace

[[nodiscard]] std::expected<std::vector<rs::token::TokenStream>, DecodeError> decode_input(
    std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  auto count = TRY(r.u32("stream count"));
  // Every stream takes at least its END byte; a count beyond that is a lie
  // and must not size an allocation.
  if (count > r.remaining()) {
    return r.fail(0, "stream count " + std::to_string(count) + " exceeds the buffer");
  }
  std::vector<rs::token::TokenStream> streams;
  streams.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto s = TRY(read_stream(r, 0, false));
    streams.push_back(std::move(s));
  }
  if (!r.at_end()) return r.fail(r.offset(), "trailing bytes after the last stream");
  return streams;
}

std::vector<std::uint8_t> encode_input(std::span<const rs::token::TokenStream> streams) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(streams.size()));
  for (const auto& s : streams) w.stream(s);
  return w.take();
}

std::vector<std::uint8_t> encode_tokens_output(const rs::token::TokenStream& stream) {
  OutputWriter w;
  w.u8(status_tokens);
  w.expansion(stream);
  w.u8(tag_end);
  return w.take();
}

std::vector<std::uint8_t> encode_text_output(std::string_view text) {
  Writer w(text.size() + 16);
  w.u8(status_tokens);
  if (!text.empty()) {
    w.u8(tag_text);
    w.text(text);
  }
  w.u8(tag_end);
  return w.take();
}

// The message is framed like any other text: "no" becomes 01, then 02 00 00 00, then 6E 6F.
std::vector<std::uint8_t> encode_fatal_output(std::string_view message) {
  Writer w;
  w.u8(status_fatal);
  w.text(message);
  return w.take();
}

[[nodiscard]] std::expected<rs::token::TokenStream, DecodeError> decode_tokens_output(
    std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  auto status = TRY(r.u8("status"));
  if (status != status_tokens) return r.fail(0, "status " + std::to_string(status) + " is not tokens");
  auto s = TRY(read_stream(r, 0, true));
  if (!r.at_end()) return r.fail(r.offset(), "trailing bytes after the stream");
  return s;
}

}  // namespace vorn_bridge::wire
