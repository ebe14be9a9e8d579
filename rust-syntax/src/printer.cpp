#include "rust-syntax/src/printer.hpp"

namespace rust_syntax::printer {
using namespace rust_syntax::token;
namespace {

bool prints_nothing(const TokenStream& tokens) {
  for (const TokenTree& t : tokens) {
    const Group* g = t.group();
    if (!g || g->delimiter != Delimiter::None || !prints_nothing(g->contents())) return false;
  }
  return true;
}

class Printer {
 public:
  void stream(const TokenStream& tokens) {
    for (const TokenTree& t : tokens) tree(t);
  }

  void tree(const TokenTree& t) {
    if (const Group* g = t.group()) {
      const char* open = "";
      const char* close = "";
      switch (g->delimiter) {
        case Delimiter::Parenthesis: open = "(", close = ")"; break;
        case Delimiter::Brace: open = "{", close = "}"; break;
        case Delimiter::Bracket: open = "[", close = "]"; break;
        case Delimiter::None: stream(g->contents()); return;
      }
      if (prints_nothing(g->contents())) {
        atom(std::string(open) + close, false);
        return;
      }
      atom(open, false);
      stream(g->contents());
      space_ = true;  // even after a Joint punct: the delimiter is no punct
      atom(close, false);
    } else if (const Ident* i = t.ident()) {
      if (i->raw) {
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

  std::string take() { return std::move(out_); }

 private:
  void sep() {
    if (space_) out_ += ' ';
  }
  void atom(std::string_view text, bool joint) {
    sep();
    out_ += text;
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
