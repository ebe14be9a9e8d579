#include "rust-syntax/src/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "rust-syntax/src/lexer.hpp"
#include "support/fatal.hpp"

namespace rust_syntax::quote {
using namespace rust_syntax::token;
namespace {

// How many trees the largest expansion of a template, or of one of its
// groups, came to: the next one reserves as much up front, so that its
// stream is not moved element by element as it grows. The largest, not the
// last: expansions of one template differ in size with their lists (a
// query's columns, say), and following the last one had every larger one
// grow again. Held to max_trees, so that one huge expansion does not make
// every later one reserve as much. Only a hint: a racing thread's value is
// as good.
class SizeHint {
 public:
  SizeHint() = default;
  SizeHint(const SizeHint& o) : n_(o.get()) {}
  SizeHint& operator=(const SizeHint& o) {
    n_.store(o.get(), std::memory_order_relaxed);
    return *this;
  }

  std::size_t get() const { return n_.load(std::memory_order_relaxed); }
  void set(std::size_t n) const {
    const auto kept = static_cast<std::uint32_t>(std::min(n, max_trees));
    if (kept > n_.load(std::memory_order_relaxed)) n_.store(kept, std::memory_order_relaxed);
  }

 private:
  // 48 KiB of trees: far more than any template here expands to in one
  // stream, far less than a heap block the allocator would map on its own.
  static constexpr std::size_t max_trees = 1024;

  mutable std::atomic<std::uint32_t> n_{0};
};

struct Node {
  enum class Kind { Token, Group, Var, Repeat };
  Kind kind = Kind::Token;
  // Token: fixed tokens in a row, appended in one insertion rather than a
  // node (and a look at its kind) each.
  TokenStream tokens;
  std::optional<TokenTree> token;      // Repeat: the separator
  Delimiter delimiter = Delimiter::None;  // Group
  std::vector<Node> children;          // Group, Repeat
  std::string name;                    // Var
  std::vector<std::string> vars;       // Repeat: the names used in its body
  // Group without interpolation or repetition inside: the whole group as
  // expanded at the call-site span, built once and shared by every
  // expansion at that span (a group's stream is immutable).
  std::optional<TokenTree> fixed;
  SizeHint size;  // Group: its contents, as last expanded
};

bool is_fixed(const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    if (n.kind == Node::Kind::Var || n.kind == Node::Kind::Repeat) return false;
    if (n.kind == Node::Kind::Group && !n.fixed) return false;
  }
  return true;
}

void build_fixed(Node& n);

struct Compiled {
  std::vector<Node> nodes;
  SizeHint size;  // the whole expansion, as last expanded
};

[[noreturn]] void template_error(std::string_view tmpl, std::string_view what) {
  vorn_support::fatal(fmt::format("quote: {} in template `{}`", what, tmpl));
}

bool is_punct(const TokenTree& t, char c) {
  const Punct* p = t.punct();
  return p && p->ch == c;
}

// Whether s[i] begins an interpolation or repetition.
bool starts_interpolation(const TokenStream& s, std::size_t i) {
  // A `#` before anything else is an ordinary token, so an attribute `#[...]` can be written in a
  // template as it is.
  if (i + 1 >= s.size() || !is_punct(s[i], '#')) return false;
  if (s[i + 1].ident()) return true;
  const Group* g = s[i + 1].group();
  return g && g->delimiter == Delimiter::Parenthesis;
}

// Drops a punct's Joint spacing, which described its neighbour in the template. In `#(#x),*` the
// comma touches the `*`, but in the output an item follows it.
TokenTree alone(TokenTree t) {
  if (const Punct* p = t.punct()) {
    Punct q = *p;
    q.spacing = Spacing::Alone;
    return q;
  }
  return t;
}

void add_var(std::vector<std::string>* vars, const std::string& name) {
  // `vars` is null outside a repetition, where no names need collecting. Within one, each name is
  // kept once.
  if (vars && std::find(vars->begin(), vars->end(), name) == vars->end()) vars->push_back(name);
}

std::vector<Node> compile(std::string_view tmpl, const TokenStream& s,
                          std::vector<std::string>* repeat_vars) {
  std::vector<Node> out;
  // At most one node per tree: a Node is large, and moving the vector's
  // nodes as it grows cost more than the compiling itself.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const TokenTree& t = s[i];
    if (starts_interpolation(s, i)) {
      // Nodes are built in place (the reserve above keeps them there): a
      // Node is large, and moving one in costs about as much as making it.
      if (const Ident* id = s[i + 1].ident()) {
        Node& n = out.emplace_back();
        n.kind = Node::Kind::Var;
        n.name = id->name;
        add_var(repeat_vars, n.name);
        i += 2;
        continue;
      }
      if (repeat_vars) template_error(tmpl, "nested repetition");
      Node& n = out.emplace_back();
      n.kind = Node::Kind::Repeat;
      const Group* body = s[i + 1].group();
      std::size_t after = i + 2;
      if (after < s.size() && is_punct(s[after], '*')) {
        i = after + 1;
      } else if (after + 1 < s.size() && is_punct(s[after + 1], '*') && !s[after].group()) {
        n.token = alone(s[after]);
        i = after + 2;
      } else {
        template_error(tmpl, "repetition `#(...)` not followed by `*` or a separator and `*`");
      }
      n.children = compile(tmpl, body->contents(), &n.vars);
      continue;
    }
    if (const Group* g = t.group()) {
      Node& n = out.emplace_back();
      n.kind = Node::Kind::Group;
      n.delimiter = g->delimiter;
      n.children = compile(tmpl, g->contents(), repeat_vars);
      if (is_fixed(n.children)) build_fixed(n);
    } else {
      if (out.empty() || out.back().kind != Node::Kind::Token) out.emplace_back();
      // Pushed as it is, not through a conditional's temporary copy.
      if (starts_interpolation(s, i + 1)) {
        out.back().tokens.push(alone(t));
      } else {
        out.back().tokens.push(t);
      }
    }
    ++i;
  }
  return out;
}

// Templates are string literals (static storage), so the cache is keyed by
// where the text lives and stays as small as the program's set of templates.
struct TextKey {
  const char* data;
  std::size_t size;
  // Compares the address, not the characters. Equal texts at two addresses get an entry each, and
  // the size tells apart texts that start at the same place.
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  std::size_t operator()(const TextKey& k) const {
    return std::hash<const char*>()(k.data) ^ (k.size * 0x9e3779b97f4a7c15ULL);
  }
};

std::shared_ptr<const Compiled> compiled(std::string_view tmpl) {
  static std::mutex mutex;
  static std::unordered_map<TextKey, std::shared_ptr<const Compiled>, TextKeyHash> cache;
  const TextKey key{tmpl.data(), tmpl.size()};
  {
    // The lock covers just the lookup and ends with this block, so other threads need not wait
    // while a template is lexed and compiled.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  // Compiled outside the lock; a racing thread may compile the same text
  // too, and the first one stored wins.
  auto tokens = lexer::lex(tmpl);
  if (!tokens) template_error(tmpl, fmt::format("lexer error ({})", tokens.error().message));
  auto t = std::make_shared<Compiled>();
  t->nodes = compile(tmpl, *tokens, nullptr);
  std::lock_guard lock(mutex);
  // emplace keeps an entry that is already there, so a thread that lost the race returns the
  // stored tree and drops its own. The tree is const once stored, which lets threads share it.
  return cache.emplace(key, std::move(t)).first->second;
}

class Expander {
 public:
  Expander(std::string_view tmpl, std::initializer_list<Binding> bindings, Span span)
      : tmpl_(tmpl), bindings_(bindings), span_(span) {}

  void expand(const std::vector<Node>& nodes, std::optional<std::size_t> iteration,
              TokenStream& out) const {
    // At least one tree per node; interpolations may add more.
    out.reserve_more(nodes.size());
    for (const Node& n : nodes) {
      switch (n.kind) {
        case Node::Kind::Token: {
          // Templates are lexed at the call site, which most expansions keep.
          if (span_ == Span::call_site()) {
            // A range insertion costs more than a push for one tree.
            if (n.tokens.size() == 1) {
              out.push(n.tokens[0]);
            } else {
              out.extend(n.tokens);
            }
            break;
          }
          for (const TokenTree& fixed : n.tokens) {
            TokenTree t = fixed;
            t.set_span(span_);
            out.push(std::move(t));
          }
          break;
        }
        case Node::Kind::Group: {
          if (n.fixed && span_ == Span::call_site()) {
            out.push(*n.fixed);
            break;
          }
          TokenStream inner;
          inner.reserve_more(n.size.get());
          expand(n.children, iteration, inner);
          n.size.set(inner.size());
          out.push(Group(n.delimiter, std::move(inner), span_));
          break;
        }
        case Node::Kind::Var:
          interpolate(n.name, iteration, out);
          break;
        case Node::Kind::Repeat:
          repeat(n, out);
          break;
      }
    }
  }

 private:
  const Value& lookup(const std::string& name) const {
    // With duplicate names the first binding wins.
    for (const Binding& b : bindings_)
      if (b.name == name) return b.value;
    template_error(tmpl_, fmt::format("unknown binding `#{}`", name));
  }

  void interpolate(const std::string& name, std::optional<std::size_t> iteration,
                   TokenStream& out) const {
    const Value& v = lookup(name);
    if (!v.is_list()) {
      v.append_to(out, 0);
      return;
    }
    if (!iteration)
      template_error(tmpl_, fmt::format("list binding `#{}` used outside a repetition", name));
    v.append_to(out, *iteration);
  }

  void repeat(const Node& n, TokenStream& out) const {
    std::optional<std::size_t> count;
    std::string first;
    for (const std::string& name : n.vars) {
      const Value& v = lookup(name);
      if (!v.is_list()) continue;
      std::size_t size = v.size();
      if (!count) {
        count = size;
        first = name;
      } else if (*count != size) {
        template_error(tmpl_, fmt::format("lists of different lengths in one repetition "
                                          "(`#{}` has {}, `#{}` has {})",
                                          first, *count, name, size));
      }
    }
    if (!count) template_error(tmpl_, "repetition without a list binding");
    for (std::size_t k = 0; k < *count; ++k) {
      if (k > 0 && n.token) {
        TokenTree sep = *n.token;
        sep.set_span(span_);
        out.push(std::move(sep));
      }
      expand(n.children, k, out);
    }
  }

  std::string_view tmpl_;
  // Refers to the caller's array without owning it, so an Expander must not outlive the quote call
  // that made it.
  std::initializer_list<Binding> bindings_;
  Span span_;
};

void build_fixed(Node& n) {
  TokenStream inner;
  Expander({}, {}, Span::call_site()).expand(n.children, std::nullopt, inner);
  n.fixed = TokenTree(Group(n.delimiter, std::move(inner), Span::call_site()));
}

}  // namespace

TokenStream quote_spanned(Span span, Template tmpl, std::initializer_list<Binding> bindings) {
  auto t = compiled(tmpl.text());
  TokenStream out;
  out.reserve_more(t->size.get());
  Expander(tmpl.text(), bindings, span).expand(t->nodes, std::nullopt, out);
  t->size.set(out.size());
  return out;
}

TokenStream quote(Template tmpl, std::initializer_list<Binding> bindings) {
  return quote_spanned(Span::call_site(), tmpl, bindings);
}

}  // namespace rust_syntax::quote
