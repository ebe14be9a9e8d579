/*
 * Turns token trees into text with a fixed spacing rule. Both to_string overloads set up a
 * Printer, which walks the trees in `run`, sends single tokens to `leaf` and collects the text in
 * `out_`. The flag `space_` carries the spacing from one token to the next: each token decides
 * whether a space may follow it, and the next one writes that space. A space is thus never left at
 * the end of the result.
 */
#include "rust-syntax/src/printer.hpp"

#include <string>
#include <vector>

namespace rust_syntax::printer {
using namespace rust_syntax::token;
namespace {

// Whether a stream holds only None groups, themselves holding nothing else.
bool prints_nothing(const TokenStream& tokens) {
  if (tokens.empty()) return true;
  // Settles the common case by the first token, before the work list is allocated.
  if (const Group* g = tokens[0].group(); !g || g->delimiter != Delimiter::None) return false;
  std::vector<const TokenStream*> todo{&tokens};
  while (!todo.empty()) {
    const TokenStream* s = todo.back();
    todo.pop_back();
    for (const TokenTree& t : *s) {
      const Group* g = t.group();
      if (!g || g->delimiter != Delimiter::None) return false;
      todo.push_back(&g->contents());
    }
  }
  return true;
}

// Walks the trees with an explicit stack of open groups, so that a tree of
// any depth prints without recursion.
class Printer {
 public:
  void stream(const TokenStream& tokens) { run(tokens.trees().data(), tokens.size()); }
  void tree(const TokenTree& t) { run(&t, 1); }

  std::string take() { return std::move(out_); }

 private:
  struct Open {
    const TokenTree* next;
    const TokenTree* end;
    const char* close;  // null for a None group
  };

  void run(const TokenTree* first, std::size_t count) {
    std::vector<Open> open{{first, first + count, nullptr}};
    while (!open.empty()) {
      Open& top = open.back();
      if (top.next == top.end) {
        // `top` refers into `open`, so `close` is copied out before pop_back removes the entry.
        const char* close = top.close;
        open.pop_back();
        if (close != nullptr) {
          space_ = true;  // even after a Joint punct: the delimiter is no punct
          atom(close, false);
        }
        continue;
      }
      // Advanced before a group is pushed, since push_back may move the entries and leave `top`
      // dangling.
      const TokenTree& t = *top.next++;
      if (const Group* g = t.group()) {
        const TokenStream& inner = g->contents();
        const char* open_text = "";
        const char* close_text = nullptr;
        switch (g->delimiter) {
          case Delimiter::Parenthesis: open_text = "(", close_text = ")"; break;
          case Delimiter::Brace: open_text = "{", close_text = "}"; break;
          case Delimiter::Bracket: open_text = "[", close_text = "]"; break;
          case Delimiter::None: break;
        }
        // Without this test a group holding just an empty None group would print as `( )` instead
        // of `()`.
        if (close_text != nullptr && prints_nothing(inner)) {
          atom(std::string(open_text) + close_text, false);
          continue;
        }
        if (close_text != nullptr) atom(open_text, false);
        // A None group adds no text and leaves `space_` as it is, so a Joint punct before it still
        // joins its first inner token.
        open.push_back({inner.trees().data(), inner.trees().data() + inner.size(), close_text});
      } else {
        leaf(t);
      }
    }
  }

  void leaf(const TokenTree& t) {
    if (const Ident* i = t.ident()) {
      if (i->raw) {
        // The space is written once, before `r#`, so that prefix and name stay together.
        sep();
        out_ += "r#";
        out_ += i->name;
        space_ = true;
      } else {
        atom(i->name, false);
      }
    } else if (const Punct* p = t.punct()) {
      atom(std::string_view(&p->ch, 1), p->spacing == Spacing::Joint);
    } else if (const Literal* l = t.literal()) {
      atom(l->text, false);
    }
  }

  void sep() {
    if (space_) out_ += ' ';
  }
  void atom(std::string_view text, bool joint) {
    sep();
    out_ += text;
    // For `a::b` the first `:` is Joint and clears the flag, the second sets it again, which gives
    // `a :: b`.
    space_ = !joint;
  }

  std::string out_;
  bool space_ = false;  // whether the next token is preceded by a space
};

}  // namespace

std::string to_string(const TokenStream& tokens) {
  Printer p;
  p.stream(tokens);
  return p.take();
}

std::string to_string(const TokenTree& tree) {
  Printer p;
  p.tree(tree);
  return p.take();
}

}  // namespace rust_syntax::printer
