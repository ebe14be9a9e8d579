#pragma once
// The token model of the Rust compiler's procedural-macro interface, as plain
// values. Token streams cross the bridge in this shape; parsers read it
// through a cursor and generators build it with the quasi-quoter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace rust_syntax::token {

// An opaque compiler span. The Rust side of the bridge keeps, for each macro
// call, a table of the real spans; a Span is an index into that table.
struct Span {
  std::uint32_t id = 0;

  static constexpr Span call_site() { return Span{0}; }
  static constexpr Span mixed_site() { return Span{1}; }
  bool operator==(const Span&) const = default;
};

// First span id that names a token of the input; lower ids are the call-site
// and mixed-site spans, which exist in every call.
inline constexpr std::uint32_t first_input_span_id = 2;

// How deeply groups may nest in what this library reads (the bridge's input
// buffer, text lexed from a string literal): deeper input is refused, so the
// parsers that recurse through groups cannot run out of stack.
inline constexpr std::size_t max_group_depth = 512;

enum class Delimiter : std::uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : std::uint8_t { Alone = 0, Joint = 1 };

class TokenTree;

class TokenStream {
 public:
  TokenStream() = default;
  explicit TokenStream(std::vector<TokenTree> trees);
  TokenStream(const TokenStream&) = default;
  TokenStream(TokenStream&&) noexcept = default;
  TokenStream& operator=(const TokenStream&) = default;
  TokenStream& operator=(TokenStream&&) noexcept = default;
  // Releases nested groups level by level rather than by recursion, so a
  // tree of any depth is dropped on a bounded stack.
  ~TokenStream();

  const std::vector<TokenTree>& trees() const { return trees_; }
  bool empty() const { return trees_.empty(); }
  std::size_t size() const { return trees_.size(); }
  auto begin() const { return trees_.begin(); }
  auto end() const { return trees_.end(); }
  const TokenTree& operator[](std::size_t i) const { return trees_[i]; }

  void push(const TokenTree& tree) { trees_.push_back(tree); }
  void push(TokenTree&& tree) { trees_.push_back(std::move(tree)); }
  // Builds the tree in place from a Group/Ident/Punct/Literal (this also
  // keeps g++ 12 from a false -Wmaybe-uninitialized on the variant move).
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, TokenTree> &&
             std::is_constructible_v<TokenTree, T>)
  void push(T&& node) {
    trees_.emplace_back(std::forward<T>(node));
  }
  void extend(const TokenStream& other);
  void extend(TokenStream&& other);
  // Room for `n` more trees, growing geometrically (so calling it before
  // each of many small appends stays linear).
  void reserve_more(std::size_t n) {
    const std::size_t need = trees_.size() + n;
    if (need > trees_.capacity()) trees_.reserve(std::max(need, 2 * trees_.capacity()));
  }

 private:
  // Takes apart the groups this stream alone owns, level by level.
  void release_nested();
  // Moves out the contents of every group in `trees` that nothing else shares.
  static void release_groups(std::vector<TokenTree>& trees,
                             std::vector<std::shared_ptr<const TokenStream>>& out);

  std::vector<TokenTree> trees_;
};

// A delimited group. Its contents are shared and immutable, like the
// compiler's own, so copying a group is cheap. (They are allocated as a
// non-const stream behind the const pointer: the last owner's destructor
// takes them apart.)
struct Group {
  Delimiter delimiter = Delimiter::None;
  std::shared_ptr<const TokenStream> stream = std::make_shared<TokenStream>();
  Span span;        // the whole group
  Span span_open;   // the opening delimiter
  Span span_close;  // the closing delimiter

  Group() = default;
  Group(Delimiter d, TokenStream s, Span sp = Span::call_site())
      : delimiter(d), stream(std::make_shared<TokenStream>(std::move(s))),
        span(sp), span_open(sp), span_close(sp) {}
  const TokenStream& contents() const { return *stream; }
};

struct Ident {
  std::string name;  // without the r# prefix
  bool raw = false;  // written r#name
  Span span;
};

struct Punct {
  char ch = 0;  // one ASCII punctuation character
  Spacing spacing = Spacing::Alone;
  Span span;
};

// A literal is kept as its source text ("\"a\\n\"", "7i64", "b'x'", "1.5e3").
struct Literal {
  std::string text;
  Span span;
};

class TokenTree {
 public:
  using Variant = std::variant<Group, Ident, Punct, Literal>;

  // By reference, not by value: a tree built from a token copies or moves
  // its text once, not a second time out of a parameter (every tree of an
  // expansion is built this way, and an SSO text's move is a copy).
  TokenTree(const Group& g) : v_(g) {}
  TokenTree(Group&& g) : v_(std::move(g)) {}
  TokenTree(const Ident& i) : v_(i) {}
  TokenTree(Ident&& i) : v_(std::move(i)) {}
  TokenTree(const Punct& p) : v_(p) {}
  TokenTree(const Literal& l) : v_(l) {}
  TokenTree(Literal&& l) : v_(std::move(l)) {}

  const Variant& variant() const { return v_; }
  const Group* group() const { return std::get_if<Group>(&v_); }
  const Ident* ident() const { return std::get_if<Ident>(&v_); }
  const Punct* punct() const { return std::get_if<Punct>(&v_); }
  const Literal* literal() const { return std::get_if<Literal>(&v_); }

  Span span() const;
  // Sets the span of the tree itself (for a group, all three of its spans),
  // as the compiler's set_span does; a group's contents keep theirs.
  void set_span(Span s);

 private:
  friend class TokenStream;
  Variant v_;
};

inline TokenStream::TokenStream(std::vector<TokenTree> trees) : trees_(std::move(trees)) {}

inline void TokenStream::release_groups(std::vector<TokenTree>& trees,
                                        std::vector<std::shared_ptr<const TokenStream>>& out) {
  for (TokenTree& t : trees) {
    if (auto* g = std::get_if<Group>(&t.v_); g && g->stream.use_count() == 1) {
      out.push_back(std::move(g->stream));
    }
  }
}

inline TokenStream::~TokenStream() {
  // Most streams hold no group of their own (moved-from ones hold nothing):
  // they need no more than the vector's destructor.
  for (const TokenTree& t : trees_) {
    if (const auto* g = std::get_if<Group>(&t.v_); g && g->stream.use_count() == 1) {
      release_nested();
      return;
    }
  }
}

inline void TokenStream::release_nested() {
  std::vector<std::shared_ptr<const TokenStream>> pending;
  // One allocation for the usual few levels, not one per doubling.
  pending.reserve(16);
  release_groups(trees_, pending);
  while (!pending.empty()) {
    std::shared_ptr<const TokenStream> last = std::move(pending.back());
    pending.pop_back();
    // The sole owner of a stream made non-const (see Group): empty its groups
    // first, so that `last` dies without recursing, and drop its trees now,
    // so that its destructor has none left to look through.
    std::vector<TokenTree>& trees = const_cast<TokenStream&>(*last).trees_;
    release_groups(trees, pending);
    trees.clear();
  }
}
inline void TokenStream::extend(const TokenStream& other) {
  trees_.insert(trees_.end(), other.trees_.begin(), other.trees_.end());
}
inline void TokenStream::extend(TokenStream&& other) {
  if (trees_.empty()) {
    trees_ = std::move(other.trees_);
    return;
  }
  trees_.insert(trees_.end(), std::make_move_iterator(other.trees_.begin()),
                std::make_move_iterator(other.trees_.end()));
}

inline Span TokenTree::span() const {
  return std::visit([](const auto& t) { return t.span; }, v_);
}

inline void TokenTree::set_span(Span s) {
  std::visit([s](auto& t) { t.span = s; }, v_);
  if (auto* g = std::get_if<Group>(&v_)) {
    g->span_open = s;
    g->span_close = s;
  }
}

}  // namespace rust_syntax::token
